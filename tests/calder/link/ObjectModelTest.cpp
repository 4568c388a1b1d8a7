// Wide-text formatting and the object arrays.

#include "calder/ObjectModel.h"

#include "Locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <vector>

namespace {

// The cases sit in one function so the same expectations run once in the default locale and once
// under the comma locale.
void ExpectFormatsAsTheyShould() {
    const CString longText(1000, L'x');
    struct Case {
        const char* name;
        std::function<CString()> format;
        CString expected;
    };
    // In these cases %s takes a wide text, as %ls does, while %S takes a narrow one; %5s pads "ab"
    // on the left to five characters.
    const std::vector<Case> cases = {
        {"double", [] { return CStringFormat(L"ProbeRad.=%f ", 0.5); }, L"ProbeRad.=0.500000 "},
        {"several doubles", [] { return CStringFormat(L"x=%f, y=%.2f, %g", -1.25, 1e3, 2.5e-7); },
         L"x=-1.250000, y=1000.00, 2.5e-07"},
        {"wide %s", [] { return CStringFormat(L"Object <%s>", L"Kamera 1"); }, L"Object <Kamera 1>"},
        {"wide %ls stays", [] { return CStringFormat(L"%ls|%s", L"a", L"b"); }, L"a|b"},
        {"width and char", [] { return CStringFormat(L"[%5s][%c]", L"ab", L'Z'); }, L"[   ab][Z]"},
        {"narrow %S", [] { return CStringFormat(L"%S", "narrow"); }, L"narrow"},
        {"percent and int", [] { return CStringFormat(L"%d%% done", 42); }, L"42% done"},
        {"non-ASCII", [] { return CStringFormat(L"%s %s", L"Grüße", L"\U0001F600"); }, L"Grüße \U0001F600"},
        {"longer than the first buffer", [&] { return CStringFormat(L"<%s>", longText.c_str()); },
         L"<" + longText + L">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format(), c.expected);
    }
}

TEST(ObjectModel, CStringFormatTakesWideTextsAndGrowsItsBuffer) {
    ExpectFormatsAsTheyShould();
}

// The formatted texts go to the host and into files: a user's locale with decimal commas (which
// a Qt application switches to at start) changes none of their numbers, and narrow texts are
// still read in that locale's character set.
TEST(ObjectModel, CStringFormatWritesNumbersTheSameUnderEveryLocale) {
    ASSERT_EQ(testsupport::CommaLocaleProblem(), "");
    // The locale switch lasts only for this scope, and the test stops unless the comma locale
    // could be set.
    testsupport::ScopedLocale comma(testsupport::kCommaLocale);
    ASSERT_TRUE(comma.Ok());
    ExpectFormatsAsTheyShould();
    // The narrow "Grüße" is read with the comma locale's character set and must come out
    // unchanged.
    EXPECT_EQ(CStringFormat(L"%S", "Grüße"), L"Grüße");
    EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "the caller's locale is left as it was";
}

TEST(ObjectModel, ArraysKeepOrderAndOwnershipRules) {
    CStringArray texts;
    EXPECT_TRUE(texts.IsEmpty());
    EXPECT_EQ(texts.Add(L"a"), 0);
    EXPECT_EQ(texts.Add(L"b"), 1);
    EXPECT_EQ(texts.GetAt(1), L"b");
    EXPECT_THROW(texts.GetAt(2), std::out_of_range);

    // The counter is static so the local struct's constructor and destructor can use it, because a
    // local class cannot refer to the enclosing function's automatic variables.
    static int alive = 0;
    struct Counted : CObject {
        Counted() { ++alive; }
        ~Counted() override { --alive; }
    };
    {
        CalderObArray<Counted> owned;
        EXPECT_EQ(owned.Add(new Counted), 0);
        // A null pointer is refused with -1 and takes no slot, so the next Add gets index 1 and
        // the size is 2.
        EXPECT_EQ(owned.Add(nullptr), -1);
        EXPECT_EQ(owned.Add(new Counted), 1);
        EXPECT_EQ(owned.GetSize(), 2);
        EXPECT_EQ(alive, 2);
    }
    // Leaving the scope destroyed both owned objects.
    EXPECT_EQ(alive, 0);

    // A CObArray does not own what it holds.
    Counted kept;
    {
        CObArray borrowed;
        borrowed.Add(&kept);
        EXPECT_EQ(borrowed.GetAt(0), &kept);
    }
    // Only kept is still alive, since the end of the borrowed array destroyed nothing.
    EXPECT_EQ(alive, 1);
    EXPECT_STREQ(kept.GetRuntimeClassName(), "CObject");
}

} // namespace
