#pragma once
// Running code under a user's locale. A Qt application takes its C locale from the environment
// (LANG, LC_ALL, ...); a locale that writes decimal commas shows every number that should not
// depend on it.

#include <string>

namespace testsupport {

// A locale that writes numbers with a decimal comma. scripts/setup generates it.
inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Empty when the locale `name` exists on this machine and writes decimal commas; otherwise why it
// cannot serve (a test then fails with this text rather than passing without the locale).
std::string CommaLocaleProblem(const std::string& name = kCommaLocale);

// Switches the process's C locale (every category) to `name`, as a Qt application does at start,
// and restores the previous one on destruction. Ok() tells whether the switch took place.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

} // namespace testsupport
