// The naming rules on arbitrary bytes: the wildcard matcher against the recursive definition (on
// inputs short enough for it), the increment's arithmetic, and the split's tokens joining back.

#include "NamingRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool Reference(std::string_view name, std::string_view pattern) {
    if (pattern.empty())
        return name.empty();
    if (pattern.front() == '*') {
        for (std::size_t i = 0; i <= name.size(); ++i)
            if (Reference(name.substr(i), pattern.substr(1)))
                return true;
        return false;
    }
    if (name.empty() || (pattern.front() != '?' && pattern.front() != name.front()))
        return false;
    return Reference(name.substr(1), pattern.substr(1));
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // name, a zero byte, pattern
    const auto zero = input.find('\0');
    const std::string_view name = input.substr(0, zero);
    const std::string_view pattern =
        zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

    const bool match = WildcardMatch(name, pattern);
    std::size_t stars = 0;
    for (char c : pattern)
        stars += c == '*' ? 1 : 0;
    if (name.size() <= 12 && stars <= 4)
        Check(match == Reference(name, pattern));

    const std::string next = IncrementName(name);
    Check(!next.empty() && IsDigit(next.back()));
    if (name.empty() || !IsDigit(name.back())) {
        Check(next == std::string(name) + "1");
    } else {
        std::size_t start = name.size();
        while (start > 0 && IsDigit(name[start - 1]))
            --start;
        Check(next.compare(0, start, name.substr(0, start)) == 0);
        const std::string_view digits = std::string_view(next).substr(start);
        Check(digits.size() == 1 || digits.front() != '0'); // no leading zeros
        Check(digits.find_first_not_of("0123456789") == std::string_view::npos);
    }

    for (char separator : {',', ' '}) {
        const auto tokens = SplitString(pattern, separator);
        std::string joined;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            Check(tokens[i].find(separator) == std::string::npos);
            joined += tokens[i];
            joined += separator;
        }
        // Every separator ended a token; only a non-empty rest after the last one is a token too.
        if (!pattern.empty() && pattern.back() != separator && !joined.empty())
            joined.pop_back();
        Check(joined == pattern);
    }
    return 0;
}
