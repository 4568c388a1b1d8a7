// The naming operations and the exclusion test, as tables; the wildcard matcher also against the
// plain recursive definition on many generated cases.

#include "NamingRules.h"
#include "TarnInstrumentController.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Only the digits at the very end count. They are read as a whole number of any size and written
// back without leading zeros, so "P007" gives "P8" and "G2147483647" goes past the 32-bit limit. A
// name not ending in a digit, such as "T12B" or "9 " with its trailing blank, gets "1" appended.
TEST(IncrementName, CountsTheTrailingNumberUp) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Group9", "Group10"},
        {"Main", "Main1"},
        {"", "1"},
        {"A-1", "A-2"},
        {"P007", "P8"},
        {"007", "8"},
        {"T12B", "T12B1"},
        {"1", "2"},
        {"0", "1"},
        {"000", "1"},
        {"P999", "P1000"},
        {"G2147483646", "G2147483647"},
        {"G2147483647", "G2147483648"},
        {"99999999999999999999999", "100000000000000000000000"},
        {"Fl\xc3\xbcgel9", "Fl\xc3\xbcgel10"},
        {"9 ", "9 1"},
    };
    for (const auto& [name, next] : cases)
        EXPECT_EQ(IncrementName(name), next) << "'" << name << "'";
}

// No token is trimmed, and empty tokens between separators are kept, but one empty token after a
// final separator is dropped: "a," gives {"a"}, "a,," gives {"a", ""}, "," gives {""}, and the
// empty text gives no token at all.
TEST(SplitString, KeepsEveryTokenBetweenSeparators) {
    using Tokens = std::vector<std::string>;
    const std::vector<std::pair<std::string, Tokens>> cases = {
        {"a,b", {"a", "b"}}, {"a,,b", {"a", "", "b"}},    {",a", {"", "a"}},
        {"a,", {"a"}},       {"a,,", {"a", ""}},          {"", {}},
        {",", {""}},         {" a , b ", {" a ", " b "}}, {"A*, B*, C*", {"A*", " B*", " C*"}},
    };
    for (const auto& [text, tokens] : cases)
        EXPECT_EQ(SplitString(text, ','), tokens) << "'" << text << "'";
    // The separator is a parameter; split on a blank, the commas stay inside the tokens.
    EXPECT_EQ(SplitString("A*, B*, C*", ' '), (Tokens{"A*,", "B*,", "C*"}));
}

// The pattern must cover the whole name, and letters compare case-sensitively, so "A12" fails "A1"
// and "a1" fails "A*". '?' takes exactly one character and '*' any run including none, as "ac"
// against "a*c" shows.
TEST(WildcardMatch, MatchesTheWholeName) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const std::vector<Case> cases = {
        {"", "*", true},
        {"anything", "*", true},
        {"", "", true},
        {"a", "", false},
        {"", "a", false},
        {"A", "A*", true},
        {"A12", "A*", true},
        {"a1", "A*", false},
        {"P1", "?1", true},
        {"1", "?1", false},
        {"", "?", false},
        {"ab", "a?", true},
        {"abc", "a*c", true},
        {"ac", "a*c", true},
        {"abcb", "a*b", true},
        {"abcbd", "a*b", false},
        {"A1", "A1", true},
        {"A12", "A1", false},
        {"xyz", "**", true},
        {"", "**", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*pi?", false},
        {"a*b", "a*b", true},
        {"a?b", "a\?b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.match) << "'" << c.name << "' ~ '" << c.pattern << "'";
}

// The operator-facing definition, literally: try every split point for a star.
bool ReferenceMatch(std::string_view name, std::string_view pattern) {
    if (pattern.empty())
        return name.empty();
    // A star is tried against every suffix of the name, longest first, and last against the empty
    // rest. For "ab" and "*b", the split at 0 fails on "ab" against "b", and the split at 1
    // matches "b" against "b".
    if (pattern.front() == '*') {
        if (name.empty())
            return ReferenceMatch(name, pattern.substr(1));
        for (std::size_t i = 0; i < name.size(); ++i)
            if (ReferenceMatch(name.substr(i), pattern.substr(1)))
                return true;
        return ReferenceMatch({}, pattern.substr(1));
    }
    if (name.empty())
        return false;
    // Any other pattern character must meet a character of the name: '?' takes whichever it is, a
    // letter only itself.
    if (pattern.front() != '?' && pattern.front() != name.front())
        return false;
    return ReferenceMatch(name.substr(1), pattern.substr(1));
}

TEST(WildcardMatch, AgreesWithTheRecursiveDefinition) {
    // A fixed seed makes every run draw the same pairs, so a failure reported with its name and
    // pattern repeats.
    std::mt19937 random(20261211);
    const std::string names = "ab";
    const std::string patterns = "ab?*";
    const auto make = [&](const std::string& alphabet, std::size_t maxLength) {
        // Lengths run from 0 to maxLength inclusive, so empty texts come up too; two-letter
        // alphabets make matches and misses both common.
        std::string s(random() % (maxLength + 1), ' ');
        for (char& c : s)
            c = alphabet[random() % alphabet.size()];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string name = make(names, 9);
        const std::string pattern = make(patterns, 7);
        ASSERT_EQ(WildcardMatch(name, pattern), ReferenceMatch(name, pattern))
            << "'" << name << "' ~ '" << pattern << "'";
    }
}

TEST(WildcardMatch, APathologicalPatternEndsAtOnce) {
    // Exponential for the recursive form; bounded here by the ctest timeout of this binary.
    const std::string name(5000, 'a');
    // Twenty stars before a final 'c', against 5000 'a's and no 'c': trying every split of every
    // star would not finish.
    EXPECT_FALSE(WildcardMatch(name, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c"));
    EXPECT_TRUE(WildcardMatch(name + "c", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c"));
}

TEST(IsExcluded, AppliesTheCommaAndBlankPatternsAndTheProbeRule) {
    constexpr int kTriangulation = 2;
    constexpr int kProbe = 3;
    struct Case {
        const char* wildcards;
        bool on;
        int type;
        const char* name;
        bool excluded;
    };
    // Both a comma and a blank separate patterns, as "A*,B*" and "A* B*" show. An empty setting
    // excludes no name, not even the empty one, but an empty pattern between two commas excludes
    // the empty name of any type. With the wildcards off, a probe named "_temp" or with no name is
    // still excluded, and other names are not.
    const std::vector<Case> cases = {
        {"A*,B*", true, kTriangulation, "A1", true},
        {"A*,B*", true, kTriangulation, "B7", true},
        {"A*,B*", true, kTriangulation, "C1", false},
        {"A* B*", true, kTriangulation, "B7", true},
        {"A* B*", true, kTriangulation, "C1", false},
        {"A*, B*, C*", true, kTriangulation, "A1", true},
        {"A*, B*, C*", true, kTriangulation, "B1", false},
        {"A*, B*, C*", true, kTriangulation, "C1", true},
        {"", true, kTriangulation, "", false},
        {"", true, kTriangulation, "A1", false},
        {"A,,B", true, kTriangulation, "", true},
        {"A,,B", true, 4, "", true},
        {"A,,B", true, kTriangulation, "C", false},
        {"A*", false, kTriangulation, "A1", false},
        {"", false, kProbe, "_temp", true},
        {"", false, kProbe, "", true},
        {"", false, kProbe, "P1", false},
        {"", true, kTriangulation, "_temp", false},
        {"X*", true, kProbe, "_temp", true},
        {"P*", true, kProbe, "P1", true},
    };
    TarnDataSettings settings;
    // The loop edits settings between calls, so each result reflects the record as it stands at
    // that call, read through the pointer the controller was given.
    TarnInstrumentController controller(nullptr, &settings);
    for (const Case& c : cases) {
        settings.exclude_wildcards = c.wildcards;
        settings.use_exclude_wildcards = c.on;
        EXPECT_EQ(controller.IsExcluded(c.type, c.name), c.excluded)
            << "'" << c.name << "' type " << c.type << " with '" << c.wildcards << "' "
            << (c.on ? "on" : "off");
    }
}

} // namespace
