#include "NamingRules.h"

#include <algorithm>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string IncrementName(std::string_view name) {
    if (name.empty() || !IsDigit(name.back()))
        return std::string(name) + "1";

    std::size_t start = name.size();
    while (start > 0 && IsDigit(name[start - 1]))
        --start;
    // The number without its leading zeros ("007" is 7); an all-zero run is 0.
    std::size_t first = start;
    while (first + 1 < name.size() && name[first] == '0')
        ++first;

    // Decimal addition on the digit string, so that no length of number overflows.
    std::string number(name.substr(first));
    std::size_t i = number.size();
    while (i > 0) {
        --i;
        if (number[i] != '9') {
            ++number[i];
            break;
        }
        number[i] = '0';
        if (i == 0)
            number.insert(number.begin(), '1');
    }
    return std::string(name.substr(0, start)) + number;
}

std::vector<std::string> SplitString(std::string_view text, char separator) {
    std::vector<std::string> tokens;
    std::size_t begin = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, begin)) {
        tokens.emplace_back(text.substr(begin, at - begin));
        begin = at + 1;
    }
    if (begin < text.size())
        tokens.emplace_back(text.substr(begin));
    return tokens;
}

bool WildcardMatch(std::string_view name, std::string_view pattern) {
    // Greedy matching that remembers only the last star: when a later part fails, the last star
    // takes one more byte and matching resumes after it. Earlier stars never need to be revisited,
    // because anything they could take can as well be taken by the last one. This gives the same
    // results as trying every split point recursively, in at most |name| x |pattern| steps.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::string_view::npos; // position after the last star seen
    std::size_t starName = 0;                         // where the last star's run ends now
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up: only stars may remain.
    return std::all_of(pattern.begin() + static_cast<std::ptrdiff_t>(p), pattern.end(),
                       [](char c) { return c == '*'; });
}
