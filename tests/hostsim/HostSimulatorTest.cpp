// The host simulator in-process, driven by a bare loopback instrument.

#include "RawInstrument.h"
#include "TestEnvironment.h"

#include "calder/Discovery.h"
#include "calder/Packets.h"
#include "calder/QuickSock.h"
#include "tarnhostsim/HostSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace hostsimtest {
namespace {

using tarnhostsim::HostSimulator;
using tarnhostsim::Options;
using ::testing::HasSubstr;

// Parse errors count as a non-fatal failure that shows the text; the object is still returned, and
// it is empty when the text is not a JSON object.
QJsonObject ParseObject(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Compact one-line text, used in failure messages and to compare whole entries as strings.
std::string Text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Every key of `expected` is in `actual` with the same value.
::testing::AssertionResult Contains(const QJsonObject& actual, const QJsonObject& expected) {
    // Checks one way only: keys in actual that expected does not name are ignored, so a case needs
    // to list only the fields it cares about.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!actual.contains(it.key()))
            return ::testing::AssertionFailure()
                   << "no \"" << it.key().toStdString() << "\" in " << Text(actual);
        // QJsonValue equality: a number and the same number written as a string are not equal.
        if (actual.value(it.key()) != it.value())
            return ::testing::AssertionFailure()
                   << "\"" << it.key().toStdString() << "\" differs: " << Text(actual) << " expected "
                   << Text(expected);
    }
    return ::testing::AssertionSuccess();
}

// Each test gets a fresh test environment and its own simulator. sim_ is declared last, so it is
// destroyed first, before the log vector and mutex that its log callback writes to.
class HostSimTest : public ::testing::Test {
protected:
    Options MakeOptions() {
        Options options;
        // A short period keeps the heartbeat tests quick: the 300 ms silence check below spans
        // about 15 periods.
        options.heartbeatPeriod = std::chrono::milliseconds(20);
        // No discovery file unless a test asks for one; only the announce test turns this on.
        options.announce = false;
        // Captures this; appends every log line under logMutex_.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        return options;
    }

    // An ASSERT inside this helper returns only from the helper, so a test keeps running after a
    // failed start unless it checks for that itself.
    void StartSimulator(Options options) {
        sim_ = std::make_unique<HostSimulator>(std::move(options));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        // A port of 0 would leave the instruments nothing to connect to.
        ASSERT_NE(sim_->Port(), 0u);
    }
    void StartSimulator() { StartSimulator(MakeOptions()); }

    // A raw instrument that has logged on and received its link-alive.
    void LogOn(RawInstrument& instrument, std::size_t expectedLoggedOn = 1) {
        // The order matters: connect, log on, read the link-alive, then wait until the simulator
        // counts the logon.
        ASSERT_TRUE(instrument.Connect(sim_->Port()));
        ASSERT_TRUE(instrument.Logon());
        const auto alive = instrument.NextPacket();
        ASSERT_TRUE(alive && alive->has_linkalive());
        // expectedLoggedOn is the total across all instruments, so a second instrument passes 2.
        ASSERT_TRUE(sim_->WaitForLoggedOn(expectedLoggedOn, 10s));
    }

    // Failure is recorded but does not abort, and the result is returned so callers can ASSERT on
    // it when later steps depend on the command.
    bool Execute(const std::string& line) {
        std::string error;
        const bool ok = sim_->Execute(line, &error);
        EXPECT_TRUE(ok) << line << ": " << error;
        return ok;
    }

    // Declared first, so it is destroyed last.
    testsupport::ScopedTestEnvironment env_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::unique_ptr<HostSimulator> sim_;
};

// Writes the logon fields by hand and then checks them in the first journal entry.
TEST_F(HostSimTest, LogonIsAnsweredWithLinkAliveThenHeartbeatsWhichAreNotJournaled) {
    StartSimulator();
    RawInstrument instrument;
    ASSERT_TRUE(instrument.Connect(sim_->Port()));
    ASSERT_TRUE(instrument.Logon(212, "Orrin"));

    const auto first = instrument.NextFrame();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->has_linkalive()) << first->DebugString();
    for (int i = 0; i < 3; ++i) {
        const auto beat = instrument.NextFrame();
        ASSERT_TRUE(beat);
        EXPECT_TRUE(beat->has_heartbeat()) << beat->DebugString();
    }

    const std::vector<QJsonObject> journal = sim_->Journal();
    // Three heartbeats have arrived by now, yet only the logon and the link-alive are in the
    // journal.
    ASSERT_EQ(journal.size(), 2u) << "heartbeats must not be journaled";
    EXPECT_TRUE(Contains(journal[0], ParseObject(R"({"dir":"in","type":"Logon","instrumentType":212,
                                                    "instrumentName":"Orrin"})")));
    EXPECT_TRUE(Contains(journal[1], ParseObject(R"({"dir":"out","type":"LinkAlive"})")));
    EXPECT_EQ(sim_->LoggedOnInstruments(), 1u);
    // At least three, because beats keep coming while the test runs.
    EXPECT_GE(sim_->Counts().heartbeatsSent, 3u);
}

TEST_F(HostSimTest, HeartbeatOffStopsBeatsAndOnResumesThem) {
    StartSimulator();
    RawInstrument instrument;
    LogOn(instrument);
    const auto running = instrument.NextFrame();
    ASSERT_TRUE(running && running->has_heartbeat());

    // The command may return after a heartbeat is already in flight, hence the zero-timeout drain
    // below.
    ASSERT_TRUE(Execute("heartbeat off"));
    // Drain what was sent before the command returned; after that nothing may come for many
    // periods (20 ms each).
    while (instrument.NextFrame(0ms)) {
    }
    // 300 ms is about 15 periods of 20 ms.
    EXPECT_FALSE(instrument.NextFrame(300ms)) << "a heartbeat arrived after heartbeat off";

    ASSERT_TRUE(Execute("heartbeat on"));
    const auto beat = instrument.NextFrame();
    ASSERT_TRUE(beat);
    EXPECT_TRUE(beat->has_heartbeat());
    // Resumed heartbeats stay out of the journal just like the first ones.
    EXPECT_TRUE(sim_->Sent("Heartbeat").empty());
}

// Repeats a race between a script thread that blocks until the logon and an instrument logging on;
// the Names packet must still come after the link-alive each time.
TEST_F(HostSimTest, ACommandWaitingForTheLogonNeverOvertakesTheLinkAlive) {
    StartSimulator();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The script runs on its own thread because waitlogon blocks until an instrument logs on.
        std::thread script([&] {
            std::string error;
            EXPECT_TRUE(sim_->Execute("waitlogon 10000", &error)) << error;
            EXPECT_TRUE(sim_->Execute("names A B C", &error)) << error;
        });
        RawInstrument instrument;
        ASSERT_TRUE(instrument.Connect(sim_->Port()));
        ASSERT_TRUE(instrument.Logon());
        const auto first = instrument.NextPacket();
        const auto second = instrument.NextPacket();
        // Joined before any ASSERT can return from the test body; a std::thread that is still
        // joinable when destroyed ends the program.
        script.join();
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(first->has_linkalive()) << first->DebugString();
        EXPECT_TRUE(second->has_names()) << second->DebugString();
        // Drops this round's instrument, so each round starts with no instrument logged on.
        ASSERT_TRUE(Execute("close"));
    }
}

struct CommandCase {
    const char* command;
    const char* expected; // JSON the journal entry (and the received frame) must contain
};

// Lets gtest show a case by its command text.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.command;
}

class CommandTest : public HostSimTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsItsFrameAndJournalsIt) {
    StartSimulator();
    RawInstrument instrument;
    LogOn(instrument);
    const CommandCase& c = GetParam();
    // Here the journal holds the logon and the link-alive; each command must add exactly one
    // entry.
    const std::size_t before = sim_->Journal().size();

    ASSERT_TRUE(Execute(c.command));

    // The packet must arrive at the instrument as well as being journaled.
    const auto frame = instrument.NextPacket();
    ASSERT_TRUE(frame);
    const std::vector<QJsonObject> journal = sim_->Journal();
    ASSERT_EQ(journal.size(), before + 1);
    const QJsonObject& entry = journal.back();
    const QJsonObject expected = ParseObject(c.expected);
    EXPECT_TRUE(Contains(entry, expected));
    // Every sent packet is journaled as "out" with a numeric batch, whatever the command.
    EXPECT_EQ(entry.value("dir").toString(), "out");
    EXPECT_TRUE(entry.value("batch").isDouble());
    // What arrived is what was journaled: the same packet, field for field.
    EXPECT_EQ(frame->GetDescriptor()
                  ->FindFieldByNumber(static_cast<int>(frame->packet_case()))
                  ->message_type()
                  ->name(),
              entry.value("type").toString().toStdString());
    // The received frame is written back on a second connection so the simulator journals it as
    // "in"; the entry then must equal the "out" entry once dir, batch and link, the fields tied to
    // direction and connection, are copied over.
    EXPECT_EQ(entry, [&] {
        // Journal the received frame the same way by sending it back and reading the "in" line.
        RawInstrument echo;
        // The echo connection never logs on, yet what it writes is still journaled.
        EXPECT_TRUE(echo.Connect(sim_->Port()));
        EXPECT_TRUE(echo.Write(*frame));
        // before + 2: the command's "out" entry plus the echo's "in" entry.
        EXPECT_TRUE(sim_->WaitFor([&](const auto& j) { return j.size() == before + 2; }, 10s));
        QJsonObject in = sim_->Journal().back();
        EXPECT_EQ(in.value("dir").toString(), "in");
        in["dir"] = "out";
        in["batch"] = entry.value("batch");
        in["link"] = entry.value("link");
        return in;
    }());
}

// In the commands, "-" stands for an empty text and a quoted "-" is a literal dash. Quotes keep
// spaces and escaped quotes. Batch elements are split on ';' and their fields on ','. opcheck
// drops the spaces before its text, keeps the spaces inside it, and takes a quoted word that is
// followed by more words literally, quotes included.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{"names Coll1 Group1 Target1",
                    R"({"type":"Names","firstText":"Coll1","secondText":"Group1","thirdText":"Target1"})"},
        CommandCase{R"(names - "Group two" "")",
                    R"({"type":"Names","firstText":"","secondText":"Group two","thirdText":""})"},
        CommandCase{R"(names "-" "say \"hi\"" Ünïcødé)",
                    R"({"type":"Names","firstText":"-","secondText":"say \"hi\"","thirdText":"Ünïcødé"})"},
        CommandCase{"start", R"({"type":"StartStop","mode":1})"},
        CommandCase{"stop", R"({"type":"StartStop","mode":0})"},
        CommandCase{"startstop 2", R"({"type":"StartStop","mode":2})"},
        CommandCase{"startstop -7", R"({"type":"StartStop","mode":-7})"},
        CommandCase{"STARTMEASURING", R"({"type":"StartMeasuring"})"},
        CommandCase{"batch _M _N P1,G1,T1,1,2,3;P2,G2,-,4.5,-5,6e-3",
                    R"({"type":"Batch","firstSuffix":"_M","secondSuffix":"_N","elements":[
                        {"type":"BatchElement","elementText1":"P1","elementText2":"G1","elementText3":"T1",
                         "position":[1,2,3]},
                        {"type":"BatchElement","elementText1":"P2","elementText2":"G2","elementText3":"",
                         "position":[4.5,-5,0.006]}]})"},
        CommandCase{R"(batch - - "Point 1,G 1,,0.1,0.2,0.3;")",
                    R"({"type":"Batch","firstSuffix":"","secondSuffix":"","elements":[
                        {"type":"BatchElement","elementText1":"Point 1","elementText2":"G 1","elementText3":"",
                         "position":[0.1,0.2,0.3]}]})"},
        CommandCase{"batch _M _N",
                    R"({"type":"Batch","firstSuffix":"_M","secondSuffix":"_N","elements":[]})"},
        CommandCase{"batch _M _N -", R"({"type":"Batch","elements":[]})"},
        CommandCase{"opcheck   Run the check  now", R"({"type":"OpCheck","command":"Run the check  now"})"},
        CommandCase{R"(opcheck "  padded ")", R"({"type":"OpCheck","command":"  padded "})"},
        CommandCase{"opcheck", R"({"type":"OpCheck","command":""})"},
        CommandCase{"opcheck -", R"({"type":"OpCheck","command":""})"},
        CommandCase{R"(opcheck "-")", R"({"type":"OpCheck","command":"-"})"},
        CommandCase{R"(opcheck "two" words)", R"({"type":"OpCheck","command":"\"two\" words"})"},
        CommandCase{"proximity 0", R"({"type":"AutoMeasProximity","elements":[]})"},
        CommandCase{"proximity 2", R"({"type":"AutoMeasProximity","elements":[
                        {"type":"ProximityElement","text":"P1","position":[1,2,3],"flag":true,"value":0.25},
                        {"type":"ProximityElement","text":"P2","position":[2,4,6],"flag":false,"value":0.5}]})"},
        CommandCase{"transform", R"({"type":"InstrumentTransformChanged",
                        "transform":[0,-1,0,10, 1,0,0,20, 0,0,1,30, 0,0,0,1]})"},
        CommandCase{"transform 1 0 0 0.5 0 1 0 -2 0 0 1 1e3 0 0 0 1",
                    R"({"type":"InstrumentTransformChanged",
                        "transform":[1,0,0,0.5, 0,1,0,-2, 0,0,1,1000, 0,0,0,1]})"}),
    [](const ::testing::TestParamInfo<CommandCase>& param) {
        // The command word and the case's position, e.g. "batch_8".
        std::string name;
        // Stops at the first space and turns any character that is not alphanumeric into '_'; the
        // index keeps names unique, so `names - "Group two" ""` at index 1 becomes "names_1" and
        // "STARTMEASURING" at index 7 becomes "STARTMEASURING_7".
        for (const char* c = param.param.command; *c && *c != ' '; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name + "_" + std::to_string(param.index);
    });

// Each line must fail with a non-empty error, send nothing, journal nothing and not request a
// quit.
TEST_F(HostSimTest, MalformedCommandsAreRejectedAndSendNothing) {
    StartSimulator();
    RawInstrument instrument;
    LogOn(instrument);
    const std::size_t before = sim_->Journal().size();

    const char* bad[] = {
        "bogus",
        "names A B",
        "names A B C D",
        R"(names "A B C)",
        "start now",
        "stop 1",
        "startstop",
        "startstop x",
        "startstop 1.5",
        "startstop 99999999999",
        "startmeasuring 1",
        "batch _M",
        "batch _M _N 1,2,3",
        "batch _M _N a,b,c,1,2,zz",
        "batch _M _N a,b,c,1,2,nan",
        "batch _M _N a,b,c,1,2,3 extra",
        "proximity",
        "proximity -1",
        "proximity many",
        "proximity 99999999",
        "transform 1 2 3",
        "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 x",
        "heartbeat",
        "heartbeat maybe",
        "reading",
        "reading maybe",
        "close now",
        "wait",
        "wait -5",
        "wait soon",
        "waitlogon 1 2",
        "quit now",
        // Texts that are not UTF-8 would make frames the instrument cannot read (found by fuzzing).
        "names \xff B C",
        "opcheck caf\xe9",
        "batch _M _N \"a,b,\xed\xa0\x80,1,2,3\"",
    };
    // The same instrument stays connected throughout, so anything sent by mistake would be the
    // next packet it reads.
    for (const char* line : bad) {
        std::string error;
        EXPECT_FALSE(sim_->Execute(line, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    // Compared with the count taken after the logon: not a single entry was added.
    EXPECT_EQ(sim_->Journal().size(), before);
    EXPECT_FALSE(sim_->QuitRequested());

    // The next frame to arrive is the one of the next good command: nothing slipped out before.
    ASSERT_TRUE(Execute("startmeasuring"));
    // If any rejected command had sent a frame, that frame would arrive here instead.
    const auto frame = instrument.NextPacket();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->has_startmeasuring()) << frame->DebugString();

    // Comments and blank lines are accepted and do nothing.
    EXPECT_TRUE(Execute("# a comment"));
    EXPECT_TRUE(Execute("   "));
    // before + 1: only the startmeasuring entry; the comment and the blank line added none.
    EXPECT_EQ(sim_->Journal().size(), before + 1);
}

// With no instrument connected, packet commands fail but commands that send nothing still succeed.
TEST_F(HostSimTest, PacketCommandWithoutInstrumentFailsAndQuitIsReported) {
    StartSimulator();
    std::string error;
    EXPECT_FALSE(sim_->Execute("start", &error));
    EXPECT_THAT(error, HasSubstr("no instrument"));
    // Also fails with no instrument and leaves the journal empty.
    EXPECT_FALSE(sim_->Execute("waitlogon 0", &error));
    EXPECT_TRUE(sim_->Journal().empty());

    EXPECT_TRUE(Execute("heartbeat off"));
    EXPECT_TRUE(Execute("wait 1"));
    EXPECT_FALSE(sim_->QuitRequested());
    // quit succeeds and only sets the flag that QuitRequested and WaitForQuit report.
    EXPECT_TRUE(Execute("quit"));
    EXPECT_TRUE(sim_->QuitRequested());
    // With a zero timeout this can pass only if the quit is already recorded.
    EXPECT_TRUE(sim_->WaitForQuit(0ms));
}

// One command is sent once to each logged-on instrument and journaled once per link.
TEST_F(HostSimTest, CommandsGoToEveryConnectedInstrument) {
    StartSimulator();
    RawInstrument a;
    RawInstrument b;
    LogOn(a, 1);
    LogOn(b, 2);
    ASSERT_TRUE(Execute("names C G T"));
    const auto fromA = a.NextPacket();
    const auto fromB = b.NextPacket();
    ASSERT_TRUE(fromA && fromA->has_names());
    ASSERT_TRUE(fromB && fromB->has_names());
    const std::vector<QJsonObject> names = sim_->Sent("Names");
    ASSERT_EQ(names.size(), 2u);
    // Each copy gets its own link and its own batch number, even though one command sent both.
    EXPECT_NE(names[0].value("link"), names[1].value("link"));
    EXPECT_NE(names[0].value("batch"), names[1].value("batch"));
}

// close drops every connection and leaves the simulator listening for new ones.
TEST_F(HostSimTest, CloseEndsEveryConnectionAndInstrumentsMayComeBack) {
    StartSimulator();
    RawInstrument instrument;
    LogOn(instrument);
    ASSERT_TRUE(Execute("close"));
    EXPECT_TRUE(instrument.WaitForClose());
    EXPECT_EQ(sim_->ConnectedInstruments(), 0u);
    std::string error;
    // With no instrument left, packet commands fail again.
    EXPECT_FALSE(sim_->Execute("start", &error));

    RawInstrument again;
    LogOn(again);
    ASSERT_TRUE(Execute("start"));
    const auto frame = again.NextPacket();
    ASSERT_TRUE(frame && frame->has_startstop());
}

// ---- journal format ----

calder::HostFrame DefaultMeasurement() {
    // A measurement with every field left at its default, so the journal must still write each of
    // them.
    return MakeFrame([](calder::HostFrame& f) { f.mutable_measurement(); });
}

// Values chosen to test the JSON form: an extreme double, non-ASCII text, control characters that
// need escaping, one of each data record type, and one empty wrapper.
calder::HostFrame FullMeasurement() {
    return MakeFrame([](calder::HostFrame& f) {
        calder::TarnIPMeasurement* m = f.mutable_measurement();
        m->set_seconddistance(0.1);
        m->set_proberadius(1e-300);
        m->add_textlines("Prüfpunkt µ ✓");
        m->add_textlines("quote \" backslash \\ newline \n tab \t bell \x07");
        m->set_collectionname("Coll");
        m->set_groupname("Grp");
        m->set_targetname("T1");
        m->set_modeflag(-3);
        calder::TarnIPMeasDataUncertXYZ* u = m->add_data()->mutable_uncertxyz();
        u->mutable_position()->set_x(123456789.123456789);
        u->mutable_position()->set_y(-0.5);
        u->mutable_position()->set_z(2.0 / 3.0);
        u->mutable_uncertainty()->set_x(1e-7);
        calder::TarnIPMeasDataEDMTheo* e = m->add_data()->mutable_edmtheo();
        e->set_horizontalangle(45);
        e->mutable_probingdirection()->set_kind(1);
        e->mutable_probingdirection()->mutable_direction()->set_z(1);
        // Journaled as null in the data array.
        m->add_data(); // a wrapper holding no record
    });
}

// Each case is written with its own marker, waited for until journaled, and then compared whole
// against its expected text.
TEST_F(HostSimTest, JournalWritesEveryFieldInItsJsonForm) {
    struct Case {
        const char* name;
        calder::HostFrame frame;
        const char* expected; // the whole entry except dir, batch and link
    };
    const std::vector<Case> cases = {
        {"defaults", DefaultMeasurement(),
         R"({"type":"TarnIPMeasurement","secondDistance":0,"probeRadius":0,"textLines":[],"collectionName":"",
             "groupName":"","targetName":"","modeFlag":0,"data":[]})"},
        {"measurement", FullMeasurement(),
         R"({"type":"TarnIPMeasurement","secondDistance":0.1,"probeRadius":1e-300,
             "textLines":["Prüfpunkt µ ✓","quote \" backslash \\ newline \n tab \t bell \u0007"],
             "collectionName":"Coll","groupName":"Grp","targetName":"T1","modeFlag":-3,
             "data":[{"type":"TarnIPMeasDataUncertXYZ",
                      "probingDirection":{"type":"ProbingDirection","kind":0,"direction":[0,0,0],"transform":[]},
                      "position":[123456789.12345679,-0.5,0.6666666666666666],"uncertainty":[1e-7,0,0]},
                     {"type":"TarnIPMeasDataEDMTheo",
                      "probingDirection":{"type":"ProbingDirection","kind":1,"direction":[0,0,1],"transform":[]},
                      "horizontalAngle":45,"verticalAngle":0,"distance":0},
                     null]})"},
        {"frame", MakeFrame([](calder::HostFrame& f) {
             // flagC alone is set, so the other flags must show as 0 and none may be confused with
             // it.
             calder::TarnIPGeomFrame* g = f.mutable_geomframe();
             g->set_name("Cam1");
             for (int i = 0; i < 16; ++i)
                 g->mutable_transform()->add_m(i + 0.5);
             g->set_flagc(1);
         }),
         R"({"type":"TarnIPGeomFrame","collectionName":"","name":"Cam1","textLines":[],
             "transform":[0.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,10.5,11.5,12.5,13.5,14.5,15.5],
             "flagA":0,"flagB":0,"flagC":1,"flagD":0,"secondDistance":0,"probeRadius":0})"},
        {"cloud", MakeFrame([](calder::HostFrame& f) {
             calder::TarnIPCloud* c = f.mutable_cloud();
             c->set_collectionname("C");
             c->set_name("Cloud 1");
             // Six flat values are journaled as two triples.
             for (double v : {1.0, 2.0, 3.0, -4.0, -5.0, -6.5})
                 c->add_points(v);
         }),
         R"({"type":"TarnIPCloud","collectionName":"C","name":"Cloud 1","points":[[1,2,3],[-4,-5,-6.5]]})"},
        {"stripes", MakeFrame([](calder::HostFrame& f) {
             calder::TarnIPScanStripeCloud* s = f.mutable_scanstripecloud();
             calder::ScanStripe* stripe = s->add_stripes();
             for (double v : {0.0, 0.5, 1.0})
                 stripe->add_points(v);
             // An empty stripe still writes its type, an empty points list and an empty transform.
             s->add_stripes();
         }),
         R"({"type":"TarnIPScanStripeCloud","collectionName":"","name":"","stripes":[
                {"type":"ScanStripe","points":[[0,0.5,1]],"transform":[]},
                {"type":"ScanStripe","points":[],"transform":[]}]})"},
        {"point set", MakeFrame([](calder::HostFrame& f) {
             calder::VectorNamed* v = f.mutable_pointsettracking()->add_namedpoints();
             v->set_name("A");
             v->mutable_vector()->set_y(7);
         }),
         R"({"type":"TarnIPPointSetTracking","namedPoints":[{"type":"VectorNamed","name":"A","vector":[0,7,0]}]})"},
        {"cmm", MakeFrame([](calder::HostFrame& f) {
             // The CMM record is reached through an update packet, so the nesting differs from the
             // measurement case.
             calder::TarnIPMeasDataCMM* c = f.mutable_update()->add_data()->mutable_cmm();
             c->set_auxrows(2);
             c->add_auxvalues(1.25);
             c->add_auxvalues(-2);
         }),
         R"({"type":"TarnIPUpdate","secondDistance":0,"probeRadius":0,"data":[{"type":"TarnIPMeasDataCMM",
             "probingDirection":{"type":"ProbingDirection","kind":0,"direction":[0,0,0],"transform":[]},
             "position":[0,0,0],"auxRows":2,"auxColumns":0,"auxValues":[1.25,-2]}]})"},
        {"completion", MakeFrame([](calder::HostFrame& f) { f.mutable_processcompleted()->set_code(2); }),
         R"({"type":"ProcessCompleted","code":2,"command":""})"},
        {"flags", MakeFrame([](calder::HostFrame& f) { f.mutable_flags()->set_flags(2); }),
         R"({"type":"TarnIPFlags","flags":2})"},
        {"ready", MakeFrame([](calder::HostFrame& f) { f.mutable_interfaceready(); }),
         R"({"type":"InterfaceReady"})"},
        {"no packet", calder::HostFrame(), R"({"type":"Unknown"})"},
    };

    // The journal also goes to a file under the test root, compared with the in-memory lines at
    // the end.
    const std::string journalPath = (env_.root() / "journal.jsonl").string();
    Options options = MakeOptions();
    options.journalPath = journalPath;
    StartSimulator(options);
    RawInstrument instrument;
    // No logon: frames from a connection that has not logged on are journaled too, as link 1, the
    // only connection.
    ASSERT_TRUE(instrument.Connect(sim_->Port()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Markers 1, 2 and so on, distinct per case; the wait keeps one case per journal entry and
        // in order.
        ASSERT_TRUE(instrument.Write(cases[i].frame, i + 1));
        // Waits for entry i + 1, so a case that never gets journaled fails under its own name.
        ASSERT_TRUE(sim_->WaitFor([&](const auto& j) { return j.size() == i + 1; }, 10s)) << cases[i].name;
    }

    const std::vector<QJsonObject> journal = sim_->Journal();
    const std::vector<std::string> lines = sim_->JournalLines();
    ASSERT_EQ(journal.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        QJsonObject entry = journal[i];
        EXPECT_EQ(entry.value("dir").toString(), "in");
        EXPECT_TRUE(entry.value("batch").isDouble());
        // The only connection, so it is link 1.
        EXPECT_EQ(entry.value("link").toInt(), 1);
        entry.remove("dir");
        entry.remove("batch");
        entry.remove("link");
        // QJsonObject keeps its keys sorted, so this compares content, not key order; the line
        // check below covers the order of the fixed keys.
        EXPECT_EQ(Text(entry), Text(ParseObject(cases[i].expected)));
        // The line itself starts with the fixed keys, in order.
        EXPECT_THAT(lines[i], ::testing::StartsWith(R"({"dir":"in","batch":)"));
    }
    // Doubles read back exactly.
    const QJsonArray position = journal[1].value("data").toArray()[0].toObject().value("position").toArray();
    // 123456789.123456789 is stored as the nearest double, so this passes only if the journal
    // writes enough digits to round-trip.
    EXPECT_EQ(position[0].toDouble(), 123456789.123456789);
    EXPECT_EQ(position[2].toDouble(), 2.0 / 3.0);
    // 1e-300 must survive the text form without turning into zero.
    EXPECT_EQ(journal[1].value("probeRadius").toDouble(), 1e-300);

    // The journal file holds the same lines, each already flushed.
    std::ifstream file(journalPath);
    std::vector<std::string> fileLines;
    // Reads every line of the file for comparison with the journal lines.
    for (std::string line; std::getline(file, line);)
        fileLines.push_back(line);
    // The file must contain the same lines as JournalLines, in the same order.
    EXPECT_EQ(fileLines, lines);
}

// Expected: logon 1, link-alive 2, the three gathered frames 3, marker 8 gives 4, marker 7 again
// 5, two unmarked frames 6 and 7, start 8 and stop 9.
TEST_F(HostSimTest, BatchNumbersFollowTheSendersWrites) {
    StartSimulator();
    RawInstrument instrument;
    LogOn(instrument); // Logon (unmarked) and LinkAlive: batches 1 and 2

    // Three frames of one gathered write carry one marker; then a single write with another.
    std::string gathered;
    for (int i = 0; i < 3; ++i) {
        calder::HostFrame frame = FullMeasurement();
        frame.set_writemarker(7);
        // Appends all three frames to one buffer, sent below by a single WriteRaw call.
        ASSERT_TRUE(calder::AppendFrame(frame, gathered));
    }
    ASSERT_TRUE(instrument.WriteRaw(gathered));
    ASSERT_TRUE(instrument.Write(DefaultMeasurement(), 8));
    // The same marker again after another one is a new write too.
    ASSERT_TRUE(instrument.Write(DefaultMeasurement(), 7));
    // Waiting between writes keeps the unmarked frames from arriving together in one read.
    ASSERT_TRUE(sim_->WaitForReceived("TarnIPMeasurement", 5, 10s));
    // Unmarked frames, written apart: separate batches.
    ASSERT_TRUE(instrument.Write(DefaultMeasurement()));
    ASSERT_TRUE(sim_->WaitForReceived("TarnIPMeasurement", 6, 10s));
    ASSERT_TRUE(instrument.Write(DefaultMeasurement()));
    ASSERT_TRUE(sim_->WaitForReceived("TarnIPMeasurement", 7, 10s));
    ASSERT_TRUE(Execute("start"));
    ASSERT_TRUE(Execute("stop"));

    // Collects the batch numbers of all journal entries in order, outgoing ones included.
    std::vector<int> batches;
    for (const QJsonObject& entry : sim_->Journal())
        batches.push_back(entry.value("batch").toInt());
    EXPECT_EQ(batches, (std::vector<int>{1, 2, 3, 3, 3, 4, 5, 6, 7, 8, 9}));
}

// Base-library socket: one SendPackets call is one batch, and SendPacket makes a batch of its own;
// with no logon the numbering starts at 1.
TEST_F(HostSimTest, WritesOfTheBaseLibrarySocketBecomeBatches) {
    StartSimulator();
    QuickSock sock;
    ASSERT_TRUE(sock.Connect("127.0.0.1", sim_->Port()));
    const auto measurement = [](const wchar_t* target) {
        // Allocated with new for the packet array; sendArray deletes them after sending.
        auto* packet = new TarnIPMeasurement;
        packet->collectionName = L"Coll";
        packet->groupName = L"Grp";
        packet->targetName = target;
        return packet;
    };
    const auto sendArray = [&](std::initializer_list<const wchar_t*> targets) {
        CObArray packets;
        for (const wchar_t* target : targets)
            packets.Add(measurement(target));
        EXPECT_TRUE(sock.SendPackets(packets));
        for (CObject* packet : packets)
            delete packet;
    };
    sendArray({L"P1", L"P2", L"P3"});
    // The single packet is owned by the unique_ptr, so it is freed when the test ends.
    std::unique_ptr<TarnIPMeasurement> single(measurement(L"P4"));
    ASSERT_TRUE(sock.SendPacket(*single));
    sendArray({L"P5", L"P6"});
    ASSERT_TRUE(sim_->WaitForReceived("TarnIPMeasurement", 6, 10s));

    std::vector<std::string> targets;
    std::vector<int> batches;
    for (const QJsonObject& entry : sim_->Received("TarnIPMeasurement")) {
        targets.push_back(entry.value("targetName").toString().toStdString());
        batches.push_back(entry.value("batch").toInt());
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5", "P6"}));
    // P1 to P3 share batch 1, P4 is batch 2, and P5 and P6 share batch 3.
    EXPECT_EQ(batches, (std::vector<int>{1, 1, 1, 2, 3, 3}));
    // All six measurements name the same collection.
    EXPECT_EQ(sim_->Counts().collections, (std::map<std::string, std::size_t>{{"Coll", 6}}));
}

// Each case sends a bad frame from a second instrument; only that connection may close, and the
// first must keep working.
TEST_F(HostSimTest, BadFrameClosesOnlyThatInstrument) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"4 GiB length prefix", std::string("\xff\xff\xff\xff", 4)},
        {"just above the limit", std::string("\x01\x00\x00\x01", 4) + std::string(64, 'x')},
        {"payload that does not decode", std::string("\x03\x00\x00\x00\xff\xff\xff", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options = MakeOptions();
        // 16 << 20 is 16777216 bytes, a limit the "just above the limit" case is named after.
        options.maxFrameBytes = std::size_t(16) << 20;
        StartSimulator(options);
        RawInstrument good;
        LogOn(good, 1);
        RawInstrument bad;
        LogOn(bad, 2);

        ASSERT_TRUE(bad.WriteRaw(c.bytes));
        EXPECT_TRUE(bad.WaitForClose());
        // The predicate ignores the journal and polls the connection count.
        EXPECT_TRUE(sim_->WaitFor([&](const auto&) { return sim_->ConnectedInstruments() == 1; }, 10s));

        // The good instrument must still get packets after the other was dropped.
        ASSERT_TRUE(Execute("opcheck still here"));
        const auto frame = good.NextPacket();
        ASSERT_TRUE(frame && frame->has_opcheck());
        EXPECT_EQ(frame->opcheck().command(), "still here");
        const std::vector<std::string> events = sim_->Events();
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
            return e.find("connection closed") != std::string::npos;
        })) << ::testing::PrintToString(events);
        // Destroys this case's simulator before the next case builds a new one.
        sim_.reset();
    }
}

// With a short write timeout, a command whose output cannot be written fails, the stuck instrument
// is dropped, and the host keeps serving others.
TEST_F(HostSimTest, AnInstrumentThatStopsReadingIsDroppedInsteadOfStallingTheHost) {
    Options options = MakeOptions();
    options.writeTimeout = std::chrono::milliseconds(200);
    StartSimulator(options);
    RawInstrument stuck; // logs on, then never reads again
    LogOn(stuck);

    // Far more than the socket buffers hold.
    std::string error;
    // 400000 proximity elements far exceed what the socket buffers can hold.
    EXPECT_FALSE(sim_->Execute("proximity 400000", &error));
    EXPECT_THAT(error, HasSubstr("could not be written"));
    EXPECT_EQ(sim_->ConnectedInstruments(), 0u);
    const std::vector<std::string> events = sim_->Events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.find("stopped reading") != std::string::npos;
    })) << ::testing::PrintToString(events);

    // A new instrument can log on and receive packets after the drop.
    RawInstrument next;
    LogOn(next);
    ASSERT_TRUE(Execute("startmeasuring"));
    const auto frame = next.NextPacket();
    ASSERT_TRUE(frame && frame->has_startmeasuring());
}

// Received counts: Logon, three measurements, one geometry frame and one flags frame make 6; the
// heartbeat is counted apart and journaled nowhere.
TEST_F(HostSimTest, SummaryCountsPacketsCollectionsAndGroups) {
    StartSimulator();
    RawInstrument instrument;
    LogOn(instrument);
    const auto measurement = [](const char* collection, const char* group) {
        return MakeFrame([&](calder::HostFrame& f) {
            f.mutable_measurement()->set_collectionname(collection);
            f.mutable_measurement()->set_groupname(group);
        });
    };
    ASSERT_TRUE(instrument.Write(measurement("Coll A", "G1"), 1));
    ASSERT_TRUE(instrument.Write(measurement("Coll A", "G1"), 2));
    ASSERT_TRUE(instrument.Write(measurement("Coll B", "G2"), 3));
    ASSERT_TRUE(instrument.Write(
        MakeFrame([](calder::HostFrame& f) { f.mutable_geomframe()->set_collectionname("Coll A"); }), 4));
    ASSERT_TRUE(instrument.Write(MakeFrame([](calder::HostFrame& f) { f.mutable_heartbeat(); }), 5));
    ASSERT_TRUE(instrument.Write(MakeFrame([](calder::HostFrame& f) { f.mutable_flags(); }), 6));
    // The flags frame was written last, so waiting for it covers the five frames before it.
    ASSERT_TRUE(sim_->WaitForReceived("TarnIPFlags", 1, 10s));
    ASSERT_TRUE(Execute("names A B C"));

    // Read after the names command, so sent holds LinkAlive and Names; heartbeats sent are not in
    // it.
    const tarnhostsim::Tally tally = sim_->Counts();
    using Counts = std::map<std::string, std::size_t>;
    EXPECT_EQ(tally.received,
              (Counts{{"Logon", 1}, {"TarnIPFlags", 1}, {"TarnIPGeomFrame", 1}, {"TarnIPMeasurement", 3}}));
    EXPECT_EQ(tally.sent, (Counts{{"LinkAlive", 1}, {"Names", 1}}));
    // Coll A is 3: two measurements plus the geometry frame; groups come only from the
    // measurements.
    EXPECT_EQ(tally.collections, (Counts{{"Coll A", 3}, {"Coll B", 1}}));
    EXPECT_EQ(tally.groups, (Counts{{"G1", 2}, {"G2", 1}}));
    EXPECT_EQ(tally.heartbeatsReceived, 1u);
    EXPECT_TRUE(sim_->Received("Heartbeat").empty());

    const std::string summary = sim_->Summary();
    EXPECT_THAT(summary, HasSubstr("received 6 packets, sent 2 packets"));
    EXPECT_THAT(summary, HasSubstr("  TarnIPMeasurement 3\n"));
    EXPECT_THAT(summary, HasSubstr("  Names 1\n"));
    EXPECT_THAT(summary, HasSubstr("  \"Coll A\" 3\n"));
    EXPECT_THAT(summary, HasSubstr("  \"G2\" 1\n"));
}

// With announce on, a discovery file is written under the environment's runtime folder and removed
// again by Stop.
TEST_F(HostSimTest, AnnouncesItselfWhileRunningAndWithdrawsOnStop) {
    Options options = MakeOptions();
    options.announce = true;
    options.label = "Tarn Test Host";
    options.types = {212, 7};
    StartSimulator(options);
    const std::filesystem::path file = sim_->DiscoveryFile();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(file.parent_path(), env_.tarnRuntime());

    const std::vector<calder::discovery::Entry> entries = calder::discovery::List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "Tarn Test Host");
    EXPECT_EQ(entries[0].address, "127.0.0.1");
    EXPECT_EQ(entries[0].port, sim_->Port());
    EXPECT_EQ(entries[0].instrumentTypes, (std::vector<unsigned>{212, 7}));

    // Stop must remove the file, so List then finds nothing.
    sim_->Stop();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(calder::discovery::List().empty());
    EXPECT_FALSE(sim_->Running());
}

// A second simulator on a port already taken, and one whose journal folder does not exist, must
// each fail Start with an error that says why.
TEST_F(HostSimTest, StartFailsClearlyWhenItCannotListenOrJournal) {
    StartSimulator();
    Options taken = MakeOptions();
    taken.port = sim_->Port();
    HostSimulator second(taken);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    // The error must name the port that was taken.
    EXPECT_THAT(error, HasSubstr(std::to_string(sim_->Port())));

    Options badJournal = MakeOptions();
    // The "missing" folder is never created, so opening the journal fails.
    badJournal.journalPath = (env_.root() / "missing" / "journal.jsonl").string();
    HostSimulator third(badJournal);
    EXPECT_FALSE(third.Start(&error));
    EXPECT_THAT(error, HasSubstr("journal"));
}

} // namespace
} // namespace hostsimtest
