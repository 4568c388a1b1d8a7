#pragma once
// The text operations of the naming rules. Names are UTF-8, handled byte by byte.

#include <string>
#include <string_view>
#include <vector>

// The name after `name`: a trailing run of digits counts up by one in decimal, whatever its length
// ("Group9" -> "Group10", "P007" -> "P8", "G2147483647" -> "G2147483648"); any other name gets "1"
// appended ("Main" -> "Main1", "" -> "1").
std::string IncrementName(std::string_view name);

// The tokens of `text` between separators. Every separator ends a token, empty ones included; the
// rest after the last separator is a token only when it is not empty ("a,," -> "a", "").
std::vector<std::string> SplitString(std::string_view text, char separator);

// True when `pattern` matches the whole of `name`: '*' matches any run of bytes (none included),
// '?' exactly one byte, every other byte itself. Time and memory are bounded by the product of
// the two lengths, whatever the pattern.
bool WildcardMatch(std::string_view name, std::string_view pattern);
