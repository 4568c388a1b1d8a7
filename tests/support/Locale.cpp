/*
 * Checks a locale without touching the process's own, and switches the process's locale for the
 * length of a scope.
 */
#include "Locale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace testsupport {

std::string CommaLocaleProblem(const std::string& name) {
    locale_t locale = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return "the locale " + name + " is not installed on this machine (scripts/setup generates it)";
    // Copied before freelocale, because the text that nl_langinfo_l returns belongs to that
    // locale.
    const std::string radix = ::nl_langinfo_l(RADIXCHAR, locale);
    ::freelocale(locale);
    if (radix != ",")
        return "the locale " + name + " writes '" + radix + "' as its decimal mark, not a comma";
    return {};
}

ScopedLocale::ScopedLocale(const std::string& name) {
    // Copied because the next setlocale call may overwrite the string this one returns; a null
    // result falls back to "C".
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current != nullptr ? current : "C";
    ok_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
}

} // namespace testsupport
