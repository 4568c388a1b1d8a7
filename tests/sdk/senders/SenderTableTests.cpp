// Every sender row, end to end: over a logged-on link (also under a locale that writes decimal
// commas), with the link down, and on an instrument that never logged on.

#include "HostLinkFixture.h"
#include "SenderCases.h"

#include "Locale.h"
#include "TestApplication.h"
#include "TestEnvironment.h"

#include <clocale>
#include <cstring>

namespace sendertest {
namespace {

std::vector<SenderCase> AllCases() {
    std::vector<SenderCase> rows = MeasurementCases();
    for (auto* more : {&FrameCases, &GeometryCases}) {
        std::vector<SenderCase> part = more();
        rows.insert(rows.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return rows;
}

class SenderTable : public HostLinkFixture {
protected:
    void ExpectEveryRowDelivered() {
        for (const SenderCase& row : AllCases()) {
            SCOPED_TRACE(row.name);
            ExpectJsonSubset(row.send(Instrument()), ParseJson(row.caller), "caller");
            const std::vector<QJsonObject> frames = Drain();
            ExpectJsonSubset(ToArray(frames), ParseJson(row.packets), "host");
            EXPECT_EQ(Writes(frames), row.writes);
        }
    }
};

TEST_F(SenderTable, ConvertTheCallersObjectsAndDeliverTheirPacketsInTheirWrites) {
    ExpectEveryRowDelivered();
}

// An instrument program's numeric locale is its user's (a Qt application takes it from LANG):
// the numbers in the text lines must still reach the host with a full stop.
TEST_F(SenderTable, DeliverTheSameTextsUnderALocaleWithDecimalCommas) {
    const std::string problem = testsupport::CommaLocaleProblem();
    ASSERT_EQ(problem, "");
    testsupport::ScopedLocale comma(testsupport::kCommaLocale);
    ASSERT_TRUE(comma.Ok());
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ExpectEveryRowDelivered();
}

TEST_F(SenderTable, WhileTheHostLinkIsDownConvertButSendNothing) {
    TakeLinkDown();
    for (const SenderCase& row : AllCases()) {
        SCOPED_TRACE(row.name);
        ExpectJsonSubset(row.send(Instrument()),
                         ParseJson(row.callerWhenDown.empty() ? row.caller : row.callerWhenDown), "caller");
        EXPECT_EQ(ToArray(Drain()), QJsonArray());
    }
}

TEST(SenderTableWithoutLogon, ConvertTheCallersObjectsAndSendNothing) {
    testsupport::ScopedTestEnvironment env;
    testsupport::EnsureApplication();
    TarnInstrument instrument(*new Messenger());
    ASSERT_TRUE(instrument.SetDistUnit(4));
    for (const SenderCase& row : AllCases()) {
        SCOPED_TRACE(row.name);
        ExpectJsonSubset(row.send(instrument),
                         ParseJson(row.callerWhenDown.empty() ? row.caller : row.callerWhenDown), "caller");
    }
    EXPECT_FALSE(instrument.IsConnectedToTarn());
}

} // namespace
} // namespace sendertest
