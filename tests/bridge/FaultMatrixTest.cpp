// Faults on the host's side, on the photogrammetry side and on the bridge's own disk, driven
// through orrin-tarn against the simulator programs. For each: what the operator sees (standard
// error), what the log says, what reached the host (journal), how the program ends, and that
// sending resumes once the peer is back.

#include "FileBytes.h"
#include "ProgramPeers.h"
#include "SilentListener.h"
#include "TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::ChildProcess;

using bridgetest::CountOf;
using bridgetest::ReceivedFrames;
using bridgetest::RecordedEpochIds;
using bridgetest::SummaryValue;
using bridgetest::WriteLargeEpochs;

// Frames of `type` after the last one of type `after`.
std::size_t CountAfterLast(const std::vector<QJsonObject>& frames, const std::string& type,
                           const std::string& after) {
    std::size_t count = 0;
    for (const QJsonObject& f : frames) {
        if (f["type"].toString().toStdString() == after)
            count = 0;
        else if (f["type"].toString().toStdString() == type)
            ++count;
    }
    return count;
}

class FaultMatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal = env.root() / "journal.jsonl";
        hostPeer = bridgetest::StartHostProgram(journal);
        ASSERT_FALSE(hostPeer.address.empty()) << hostPeer.process->Error();
        host = hostPeer.process.get();
        orrinPeer = bridgetest::StartOrrinProgram({"--rate", "20"});
        ASSERT_FALSE(orrinPeer.address.empty()) << orrinPeer.process->Error();
    }

    std::unique_ptr<ChildProcess> Bridge(const QStringList& command, std::function<void()> inChild = {},
                                         const std::string& tarnAddress = {},
                                         const QProcessEnvironment& environment = {}) {
        return bridgetest::StartBridge(tarnAddress.empty() ? hostPeer.address : tarnAddress,
                                       orrinPeer.address, command, std::move(inChild), environment);
    }

    // The photogrammetry simulator dies (SIGKILL: no goodbye to its clients) ...
    void KillOrrin() {
        orrinPeer.process->Signal(SIGKILL);
        ASSERT_TRUE(orrinPeer.process->Finish(10s));
    }
    // ... and a new one serves where it served.
    void RestartOrrin() {
        const auto port = std::stoul(orrinPeer.address.substr(orrinPeer.address.rfind(':') + 1));
        orrinPeer = bridgetest::StartOrrinProgram({"--rate", "20"}, static_cast<unsigned>(port));
        ASSERT_FALSE(orrinPeer.address.empty()) << orrinPeer.process->Error();
    }
    // Stalls an operation of the photogrammetry simulator until released.
    void StallOrrin(const std::string& operation) {
        orrinPeer.process->WriteLine("stall " + operation);
        ASSERT_TRUE(orrinPeer.process->WaitForOutput(operation + " stalls from now on"));
    }

    std::string LogText() const {
        return testsupport::ReadBytes(env.appData() / "Nordvane" / "OrrinTarnInstrument" /
                                      "OrrinTarnInstrument.log");
    }

    // Ends a continuous capture with SIGINT and checks that the program ends in order.
    void EndInOrder(ChildProcess& bridge) {
        bridge.Signal(SIGINT);
        ASSERT_TRUE(bridge.Finish(20s)) << bridge.Error();
        EXPECT_FALSE(bridge.Crashed());
        EXPECT_EQ(bridge.ExitCode(), 0) << bridge.Error();
    }

    testsupport::ScopedTestEnvironment env;
    bridgetest::Peer hostPeer;
    bridgetest::Peer orrinPeer;
    ChildProcess* host = nullptr;
    std::filesystem::path journal;
};

TEST_F(FaultMatrixTest, TheHostClosesTheSocketDuringContinuousCapture) {
    auto bridge = Bridge({"continuous", "120"});
    ASSERT_TRUE(bridge->WaitForError("continuous: 1 s, ")) << bridge->Error();
    host->WriteLine("close");
    // Seen as a lost link, logged on again by itself, and sending goes on.
    ASSERT_TRUE(bridge->WaitForError("Tarn instrument not connected", 10s)) << bridge->Error();
    ASSERT_TRUE(bridge->WaitForError("Logged on to Tarn again", 30s)) << bridge->Error();
    const std::size_t seen = bridge->Error().size();
    ASSERT_TRUE(bridge->WaitForError("(?s).{" + std::to_string(seen) + "}.*continuous: \\d+ s, ", 10s));
    EndInOrder(*bridge);

    const auto frames = ReceivedFrames(journal);
    EXPECT_EQ(CountOf(frames, "Logon"), 2u);
    EXPECT_GT(CountAfterLast(frames, "TarnIPNetworkElementList", "Logon"), 0u)
        << "nothing sent after the new logon";
    // Every epoch is either at the host or counted as not delivered, none twice. The link has no
    // receipts: an epoch written in the moment the host closes is accepted by the kernel and
    // dropped with the host's socket, so at most the one or two in flight then may be missing.
    const std::size_t received = CountOf(frames, "TarnIPNetworkElementList");
    const std::size_t sent = SummaryValue(bridge->Output(), "epochs");
    EXPECT_LE(received, sent) << "an epoch reached the host twice";
    EXPECT_LE(sent - std::min(sent, received), 2u) << "more epochs lost than were in flight at the close";
    EXPECT_GT(SummaryValue(bridge->Output(), "epochs not delivered (host link down)"), 0u);
    std::ifstream log(env.appData() / "Nordvane" / "OrrinTarnInstrument" / "OrrinTarnInstrument.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_THAT(text, HasSubstr("Tarn host link down: measurements are not delivered until it is back"));
    EXPECT_THAT(text, HasSubstr("Logged on to Tarn again"));
}

TEST_F(FaultMatrixTest, TheHostsHeartbeatPausesForThreeSeconds) {
    auto bridge = Bridge({"continuous", "120"});
    ASSERT_TRUE(bridge->WaitForError("continuous: 1 s, ")) << bridge->Error();
    host->WriteLine("heartbeat off");
    host->WriteLine("wait 3000");
    host->WriteLine("heartbeat on");
    ASSERT_TRUE(bridge->WaitForError("Tarn instrument not connected", 10s)) << bridge->Error();
    ASSERT_TRUE(bridge->WaitForError("not connected\\n(?:.*\\n)*Tarn instrument connected", 15s))
        << bridge->Error();
    const std::size_t seen = bridge->Error().size();
    ASSERT_TRUE(bridge->WaitForError("(?s).{" + std::to_string(seen) + "}.*continuous: \\d+ s, ", 10s));
    EndInOrder(*bridge);

    const auto frames = ReceivedFrames(journal);
    EXPECT_EQ(CountOf(frames, "Logon"), 1u) << "the same link carries on";
    EXPECT_EQ(CountOf(frames, "TarnIPNetworkElementList"), SummaryValue(bridge->Output(), "epochs"));
    EXPECT_GT(SummaryValue(bridge->Output(), "epochs not delivered (host link down)"), 0u);
    EXPECT_THAT(bridge->Error(), ::testing::Not(HasSubstr("Logged on to Tarn again")));
}

TEST_F(FaultMatrixTest, TheHostStopsReadingAndTheOperatorThenClosesTheProgram) {
    const auto epochs = env.root() / "large.jsonl";
    ASSERT_TRUE(WriteLargeEpochs(epochs, 20000));
    orrinPeer =
        bridgetest::StartOrrinProgram({"--epochs", QString::fromStdString(epochs.string()), "--rate", "20"});
    ASSERT_FALSE(orrinPeer.address.empty()) << orrinPeer.process->Error();
    auto bridge = Bridge({"continuous", "120"});
    ASSERT_TRUE(bridge->WaitForError("continuous: 1 s, ", 20s)) << bridge->Error();
    host->WriteLine("reading off");
    // A send waits for the host, and the epoch count stands still; the program goes on reporting.
    ASSERT_TRUE(bridge->WaitForError(
        R"(continuous: \d+ s, (\d+) epochs.*\n(?:.*\n)*continuous: \d+ s, \1 epochs.*\n(?:.*\n)*continuous: \d+ s, \1 epochs)",
        30s))
        << bridge->Error();

    // The operator closes it: it ends in order well before the host link's 30-second write
    // deadline would have freed the send.
    bridge->Signal(SIGINT);
    ASSERT_TRUE(bridge->Finish(15s)) << bridge->Error();
    EXPECT_FALSE(bridge->Crashed());
    EXPECT_EQ(bridge->ExitCode(), 0) << bridge->Error();
    EXPECT_TRUE(std::filesystem::exists(env.appData() / "Nordvane" / "OrrinTarnInstrument" /
                                        "TarnDataSettings.json"));
    std::ifstream log(env.appData() / "Nordvane" / "OrrinTarnInstrument" / "OrrinTarnInstrument.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_THAT(text, HasSubstr("The host has taken nothing for 2000 ms at the end of the run"));
    EXPECT_THAT(text, HasSubstr("Exiting OrrinTarnInstrument..."));

    // What the host had taken before it stopped reading came once; the rest died with the link.
    const auto frames = ReceivedFrames(journal);
    EXPECT_EQ(CountOf(frames, "Logon"), 1u);
    EXPECT_LE(CountOf(frames, "TarnIPNetworkElementList"), SummaryValue(bridge->Output(), "epochs"));
}

TEST_F(FaultMatrixTest, TheHostAnswersNothingAfterLogon) {
    testsupport::SilentListener listener;
    ASSERT_NE(listener.Port(), 0u);
    auto bridge = Bridge({"trigger"}, {}, listener.Address());
    ASSERT_TRUE(bridge->Finish(30s)) << "the logon's wait did not end";
    listener.Close();
    EXPECT_EQ(bridge->ExitCode(), 3);
    EXPECT_THAT(bridge->Error(),
                HasSubstr("Tarn is not connected, or you are not logged in to the instrument."));
}

TEST_F(FaultMatrixTest, TheLogsDiskIsFull) {
    // A file-size limit makes every write past it fail, as a full disk does; the program must not
    // die of it (its default signal) and still do its work.
    auto bridge = Bridge({"trigger", "3"}, [] {
        const rlimit limit{2048, 2048};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(bridge->Finish(60s)) << bridge->Error();
    EXPECT_FALSE(bridge->Crashed()) << bridge->Error();
    EXPECT_EQ(bridge->ExitCode(), 0) << bridge->Error();
    EXPECT_EQ(SummaryValue(bridge->Output(), "epochs"), 3u);
    EXPECT_EQ(CountOf(ReceivedFrames(journal), "TarnIPNetworkElementList"), 3u);
    EXPECT_LE(std::filesystem::file_size(env.appData() / "Nordvane" / "OrrinTarnInstrument" /
                                         "OrrinTarnInstrument.log"),
              2048u);
}

TEST_F(FaultMatrixTest, ThePhotogrammetryServerIsKilledAndRestartedDuringContinuousCapture) {
    const auto record = env.root() / "epochs.jsonl";
    auto bridge = Bridge({"--record", QString::fromStdString(record.string()), "continuous", "120"});
    ASSERT_TRUE(bridge->WaitForError("continuous: 1 s, ")) << bridge->Error();
    KillOrrin();
    ASSERT_TRUE(bridge->WaitForError("ORRIN not connected", 10s)) << bridge->Error();
    RestartOrrin();
    // Found again, the capture started again by itself, and epochs flow to the host again.
    ASSERT_TRUE(bridge->WaitForError("ORRIN not connected\\n(?:.*\\n)*ORRIN is connected", 15s))
        << bridge->Error();
    ASSERT_TRUE(bridge->WaitForError("Continuous capture resumed", 15s)) << bridge->Error();
    ASSERT_TRUE(bridge->WaitForError(
        "Continuous capture resumed\\n(?:.*\\n)*continuous: \\d+ s, (?:.*\\n)*continuous: ", 15s))
        << bridge->Error();
    EndInOrder(*bridge);

    // Each server numbers its epochs from 1, so the numbers of the epochs received rise, start
    // over once at the restart, and rise again: none twice. Every epoch received went to the
    // host, except one that may have been under way when the end closed the host link.
    const std::uint64_t sent = SummaryValue(bridge->Output(), "epochs");
    const std::uint64_t undelivered =
        bridge->Output().find("epochs not delivered") == std::string::npos
            ? 0
            : SummaryValue(bridge->Output(), "epochs not delivered (host link down)");
    const std::size_t received = CountOf(ReceivedFrames(journal), "TarnIPNetworkElementList");
    EXPECT_LE(received, sent) << "an epoch reached the host twice";
    EXPECT_GE(received + 1, sent);
    const auto ids = RecordedEpochIds(record);
    ASSERT_EQ(ids.size(), sent + undelivered)
        << "every epoch received was forwarded or counted as not delivered";
    std::vector<std::size_t> startsOver;
    for (std::size_t i = 1; i < ids.size(); ++i)
        if (ids[i] <= ids[i - 1])
            startsOver.push_back(i);
    ASSERT_EQ(startsOver.size(), 1u) << "an epoch was forwarded twice, or the capture did not resume";
    EXPECT_EQ(ids[startsOver.front()], 1u);
    EXPECT_LT(startsOver.front() + 1, ids.size()) << "nothing forwarded from the restarted server";
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("ORRIN not connected"));
    EXPECT_THAT(log, HasSubstr("Continuous capture resumed after the photogrammetry link came back"));
}

TEST_F(FaultMatrixTest, ThePhotogrammetryServerIsKilledAndRestartedDuringASingleTrigger) {
    // The first trigger is held at the server when it dies; the second goes out once a new
    // server is there.
    StallOrrin("Trigger");
    auto bridge = Bridge({"trigger", "2"});
    ASSERT_TRUE(orrinPeer.process->WaitForError("Trigger stalled")) << bridge->Error();
    KillOrrin();
    ASSERT_TRUE(bridge->WaitForError("Failed to trigger the photogrammetry system: ", 10s))
        << bridge->Error();
    RestartOrrin();
    ASSERT_TRUE(bridge->Finish(60s)) << bridge->Error();
    EXPECT_FALSE(bridge->Crashed());
    EXPECT_EQ(bridge->ExitCode(), 1) << "one of the triggers failed";
    EXPECT_TRUE(
        std::regex_search(bridge->Error(), std::regex("ORRIN not connected\\n(?:.*\\n)*ORRIN is connected")))
        << bridge->Error();
    EXPECT_EQ(SummaryValue(bridge->Output(), "epochs"), 1u);
    EXPECT_EQ(CountOf(ReceivedFrames(journal), "TarnIPNetworkElementList"), 1u);
    EXPECT_THAT(LogText(), HasSubstr("Trigger failed: "));
}

TEST_F(FaultMatrixTest, ThePhotogrammetryServerStallsPastATriggersDeadline) {
    // Deadlines of 3 s instead of 30 s. The first trigger runs into its deadline; the second
    // gets its epoch once the server answers again.
    StallOrrin("Trigger");
    const auto record = env.root() / "epochs.jsonl";
    QProcessEnvironment environment;
    environment.insert("ORRIN_TARN_DEADLINE_MS", "3000");
    auto bridge =
        Bridge({"--record", QString::fromStdString(record.string()), "trigger", "2"}, {}, {}, environment);
    ASSERT_TRUE(bridge->WaitForError("Failed to trigger the photogrammetry system: ", 30s))
        << bridge->Error();
    orrinPeer.process->WriteLine("release Trigger");
    ASSERT_TRUE(bridge->Finish(30s)) << bridge->Error();
    EXPECT_FALSE(bridge->Crashed());
    EXPECT_EQ(bridge->ExitCode(), 1) << "one of the triggers failed";
    EXPECT_THAT(bridge->Error(), ::testing::Not(HasSubstr("ORRIN not connected")))
        << "a slow call is no lost link";
    EXPECT_EQ(SummaryValue(bridge->Output(), "epochs"), 1u);
    EXPECT_EQ(CountOf(ReceivedFrames(journal), "TarnIPNetworkElementList"), 1u);
    EXPECT_EQ(RecordedEpochIds(record).size(), 1u)
        << "the late answer to the abandoned trigger was not taken";
    EXPECT_THAT(LogText(), HasSubstr("Trigger failed: Deadline Exceeded"));
}

} // namespace
