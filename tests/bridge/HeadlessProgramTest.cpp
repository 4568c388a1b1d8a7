// orrin-tarn as a program against the two simulator programs: each command, the settings files,
// the host's names, SIGINT and SIGTERM during continuous capture, and every failure's message and
// exit status.

#include "ProgramPeers.h"
#include "TestApplication.h"
#include "TestEnvironment.h"

#include "SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::ChildProcess;

using bridgetest::SummaryValue;

// Thin wrappers over the shared helpers, so the tests read the host's journal file and count
// frames by type.
std::vector<QJsonObject> ReadJournal(const std::filesystem::path& path) {
    return bridgetest::ReceivedFrames(path);
}

std::size_t Count(const std::vector<QJsonObject>& journal, const char* type) {
    return bridgetest::CountOf(journal, type);
}

// A loopback port on which nothing listens.
unsigned RefusingPort() {
    // Binding port 0 on the zero-filled loopback address lets the system choose a free port.
    // getsockname reads it back, and closing the socket leaves nothing listening there, so a
    // connection to it is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Each test starts its own host and photogrammetry simulator programs and runs orrin-tarn as a
// child process against their addresses. All of it runs inside a scoped environment whose app-data
// folder holds the bridge's settings and log.
class HeadlessProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Neither a display nor a platform plug-in is needed.
        env.Set("QT_QPA_PLATFORM", std::nullopt);
        env.Set("DISPLAY", std::nullopt);
    }

    // The host program writes every frame it receives to the journal file. An empty address means
    // the host did not come up, and its error output is shown.
    void StartHost() {
        journal = env.root() / "journal.jsonl";
        hostPeer = bridgetest::StartHostProgram(journal);
        ASSERT_FALSE(hostPeer.address.empty()) << hostPeer.process->Error();
        host = hostPeer.process.get();
        tarn = hostPeer.address;
    }

    // The extra arguments go to the simulator program, for example --rate or --fail.
    void StartOrrin(QStringList arguments = {}) {
        orrinPeer = bridgetest::StartOrrinProgram(arguments);
        ASSERT_FALSE(orrinPeer.address.empty()) << orrinPeer.process->Error();
        orrin = orrinPeer.address;
    }

    void StartBoth(QStringList orrinArguments = {}) {
        StartHost();
        StartOrrin(orrinArguments);
    }

    // Starts orrin-tarn with the stored host and simulator addresses ahead of the command, so
    // StartHost and StartOrrin must have run first.
    std::unique_ptr<ChildProcess> Bridge(const QStringList& command) {
        return bridgetest::StartBridge(tarn, orrin, command);
    }

    // Runs the bridge to its end; its exit status.
    int Run(const QStringList& command, std::unique_ptr<ChildProcess>* kept = nullptr) {
        // Waits up to 60 s. A timeout or crash is recorded as a test failure, but the exit status
        // is still returned, and kept hands the process over so its output can be read afterwards.
        auto bridge = Bridge(command);
        EXPECT_TRUE(bridge->Finish(60s)) << "orrin-tarn did not end\n" << bridge->Error();
        EXPECT_FALSE(bridge->Crashed()) << bridge->Error();
        const int code = bridge->ExitCode();
        if (kept != nullptr)
            *kept = std::move(bridge);
        return code;
    }

    // The bridge's settings files and log live in this folder under the environment's app-data
    // root.
    std::filesystem::path Folder() const { return env.appData() / "Nordvane" / "OrrinTarnInstrument"; }

    // A file that fails to load is reported as a test failure, and the defaults are returned.
    TarnDataSettings SavedData() {
        TarnDataSettings s;
        EXPECT_TRUE(LoadDataSettings(Folder() / "TarnDataSettings.json", s));
        return s;
    }

    // The folder is created first so the file can be written before any bridge has run.
    void WriteData(const TarnDataSettings& s) {
        std::filesystem::create_directories(Folder());
        ASSERT_TRUE(SaveDataSettings(Folder() / "TarnDataSettings.json", s));
    }

    testsupport::ScopedTestEnvironment env;
    bridgetest::Peer hostPeer;
    bridgetest::Peer orrinPeer;
    ChildProcess* host = nullptr;
    std::filesystem::path journal;
    std::string tarn;
    std::string orrin;
};

// "trigger 3" makes three epochs, each sending one station list. The measurements the host
// journals must match the "named points" the bridge reports.
TEST_F(HeadlessProgramTest, TriggersAreForwardedAndTheSettingsWritten) {
    StartBoth();
    std::unique_ptr<ChildProcess> bridge;
    ASSERT_EQ(Run({"trigger", "3"}, &bridge), 0) << bridge->Error();
    EXPECT_EQ(SummaryValue(bridge->Output(), "epochs"), 3u);
    EXPECT_THAT(bridge->Output(), HasSubstr("collection: "));

    const auto lines = ReadJournal(journal);
    ASSERT_GE(Count(lines, "Logon"), 1u);
    // Takes the first Logon frame in the journal; its instrument type and name are fixed values.
    const auto logon = *std::find_if(lines.begin(), lines.end(),
                                     [](const QJsonObject& o) { return o["type"].toString() == "Logon"; });
    EXPECT_EQ(logon["instrumentType"].toInt(), 212);
    EXPECT_EQ(logon["instrumentName"].toString(), "Orrin");
    EXPECT_EQ(Count(lines, "InterfaceReady"), 1u);
    EXPECT_EQ(Count(lines, "TarnIPNetworkElementList"), 3u);
    EXPECT_EQ(Count(lines, "TarnIPMeasurement"), SummaryValue(bridge->Output(), "named points"));

    // The data file is written at the end; the server file holds the defaults, since --orrin is for
    // this run only.
    EXPECT_EQ(SavedData().pt_group, "Main");
    OrrinServerSettings server;
    ASSERT_TRUE(LoadServerSettings(Folder() / "OrrinServerSettings.json", server));
    EXPECT_EQ(server, OrrinServerSettings{});
    // The log must hold both the start line and the exit line, showing the run reached its orderly
    // end.
    std::ifstream log(Folder() / "OrrinTarnInstrument.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_THAT(text, HasSubstr("Starting OrrinTarnInstrument v.1.0.0.16 (x64)"));
    EXPECT_THAT(text, HasSubstr("Exiting OrrinTarnInstrument..."));
}

// The simulator produces epochs at --rate 40 for two seconds, and more than 10 epochs are
// required.
TEST_F(HeadlessProgramTest, ContinuousCaptureReportsProgressAndAdvancesTheNames) {
    StartBoth({"--rate", "40"});
    TarnDataSettings data;
    data.use_orrin_pt_group = false;
    data.pt_group = "Run1";
    WriteData(data);
    std::unique_ptr<ChildProcess> bridge;
    ASSERT_EQ(Run({"continuous", "2"}, &bridge), 0) << bridge->Error();
    // Progress lines go to standard error, one per second, while capture runs.
    EXPECT_THAT(bridge->Error(), HasSubstr("continuous: 1 s, "));
    const auto epochs = SummaryValue(bridge->Output(), "epochs");
    EXPECT_GT(epochs, 10u);
    // The host decodes on its own thread: the last epoch's frames may still be on their way when
    // the bridge has ended.
    EXPECT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return Count(ReadJournal(journal), "TarnIPNetworkElementList") == epochs; }, 20000))
        << Count(ReadJournal(journal), "TarnIPNetworkElementList") << " station lists for " << epochs
        << " epochs";
    // The stored group advances once per cloud forwarded in either form. Starting from Run1 with N
    // named-point clouds and M point clouds, it ends at Run(1 + N + M); 30 and 0, for example,
    // give Run31.
    const std::string group = SavedData().pt_group;
    EXPECT_NE(group, "Run1");
    EXPECT_EQ(group, "Run" + std::to_string(1 + SummaryValue(bridge->Output(), "named-point clouds") +
                                            SummaryValue(bridge->Output(), "point clouds")));
}

// Each signal gets a fresh pair of simulators. The data file is deleted first, so finding it
// afterwards proves the signalled run still saved.
TEST_F(HeadlessProgramTest, ASignalEndsContinuousCaptureInOrder) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        StartBoth({"--rate", "50"});
        std::filesystem::remove(Folder() / "TarnDataSettings.json");
        auto bridge = Bridge({"continuous", "600"});
        // Waiting for the first progress line makes sure capture is running before the signal
        // arrives.
        ASSERT_TRUE(bridge->WaitForError("continuous: 1 s, ")) << bridge->Error();
        bridge->Signal(signal);
        ASSERT_TRUE(bridge->Finish(20s)) << bridge->Error();
        EXPECT_EQ(bridge->ExitCode(), 0) << bridge->Error();
        // Every epoch forwarded reached the host once, and nothing came after the stop.
        const auto epochs = SummaryValue(bridge->Output(), "epochs");
        EXPECT_GT(epochs, 0u);
        // The station lists the host counted must equal the reported epochs: every forwarded epoch
        // arrived once, and nothing followed the stop.
        EXPECT_EQ(Count(ReadJournal(journal), "TarnIPNetworkElementList"), epochs);
        EXPECT_TRUE(std::filesystem::exists(Folder() / "TarnDataSettings.json"));
        // Clearing the peers lets the next iteration's StartBoth begin with new programs.
        hostPeer = {};
        orrinPeer = {};
    }
}

// "files" lists the 3D file names, one per line. "project" sends its stations and one named-point
// cloud. "file NAME" sends the named file as points, and an unknown name exits 1 with the name in
// the message.
TEST_F(HeadlessProgramTest, ProjectFilesAndOneFile) {
    StartBoth();
    std::unique_ptr<ChildProcess> bridge;
    ASSERT_EQ(Run({"files"}, &bridge), 0) << bridge->Error();
    EXPECT_THAT(bridge->Output(), HasSubstr("Triangulation1\n"));

    ASSERT_EQ(Run({"project"}, &bridge), 0) << bridge->Error();
    EXPECT_GT(SummaryValue(bridge->Output(), "station frames"), 0u);
    EXPECT_EQ(SummaryValue(bridge->Output(), "named-point clouds"), 1u);

    ASSERT_EQ(Run({"file", "Lumidot1"}, &bridge), 0) << bridge->Error();
    EXPECT_EQ(SummaryValue(bridge->Output(), "named-point clouds"), 1u) << "a 3D file always goes as points";
    EXPECT_GT(SummaryValue(bridge->Output(), "named points"), 0u);

    ASSERT_EQ(Run({"file", "NoSuchFile"}, &bridge), 1);
    EXPECT_THAT(bridge->Error(), HasSubstr("Failed to get the data for 3D File NoSuchFile."));
}

// Both commands end by forwarding the project, so each reports one named-point cloud.
TEST_F(HeadlessProgramTest, AutomeasureAndBundleForwardTheProject) {
    StartBoth();
    std::unique_ptr<ChildProcess> bridge;
    for (const char* command : {"automeasure", "bundle"}) {
        ASSERT_EQ(Run({command}, &bridge), 0) << command << "\n" << bridge->Error();
        EXPECT_EQ(SummaryValue(bridge->Output(), "named-point clouds"), 1u) << command;
    }
}

// The simulator fails each call listed in --fail, so commands that reach it exit 1. The table
// expects 2 for bad or missing arguments, 3 when the host refuses, and 4 when no photogrammetry
// system answers.
TEST_F(HeadlessProgramTest, FailuresNameTheirCauseAndExitNonZero) {
    StartBoth({"--fail", "Trigger,Run,AutoMeasure,GetProject"});
    // A loopback address where nothing listens, used for both the refusing-host case and the
    // missing-server case.
    const std::string refused = "127.0.0.1:" + std::to_string(RefusingPort());
    struct Case {
        const char* name;
        QStringList arguments;
        int exit;
        const char* message;
    };
    const QString t = QString::fromStdString(tarn);
    const QString o = QString::fromStdString(orrin);
    // Port 99999 is above 65535, so it counts as a malformed --orrin with status 2, not an
    // unreachable one. --connect-timeout 1 keeps the missing-server case short.
    const std::vector<Case> cases = {
        {"no host socket", {"--orrin", o, "trigger"}, 2, "--tarn HOST:PORT is required"},
        {"no command", {"--tarn", t}, 2, "no command given"},
        {"unknown command", {"--tarn", t, "measure"}, 2, "unknown command \"measure\""},
        {"bad trigger count", {"--tarn", t, "trigger", "0"}, 2, "positive whole number"},
        {"bad seconds", {"--tarn", t, "continuous", "soon"}, 2, "positive number of seconds"},
        {"bad host socket", {"--tarn", "localhost", "project"}, 2, "--tarn expects HOST:PORT"},
        {"bad server", {"--tarn", t, "--orrin", "1.2.3.4:99999", "project"}, 2, "--orrin expects HOST:PORT"},
        {"host refuses",
         {"--tarn", QString::fromStdString(refused), "--orrin", o, "trigger"},
         3,
         "Tarn is not connected, or you are not logged in to the instrument."},
        {"no photogrammetry server",
         {"--tarn", t, "--orrin", QString::fromStdString(refused), "--connect-timeout", "1", "trigger"},
         4,
         "ORRIN not connected: no photogrammetry system answers at"},
        {"trigger fails",
         {"--tarn", t, "--orrin", o, "trigger"},
         1,
         "Failed to trigger the photogrammetry system"},
        {"project fails", {"--tarn", t, "--orrin", o, "project"}, 1, "Failed to get the project."},
        {"automeasure fails", {"--tarn", t, "--orrin", o, "automeasure"}, 1, "Failed to run AutoMeasure."},
        {"bundle fails", {"--tarn", t, "--orrin", o, "bundle"}, 1, "Failed to run Bundle."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bridge is started directly rather than through Bridge, so its arguments are exactly
        // those in the table.
        ChildProcess bridge(ORRIN_TARN_PATH, c.arguments);
        ASSERT_TRUE(bridge.Finish(60s)) << bridge.Error();
        EXPECT_EQ(bridge.ExitCode(), c.exit) << bridge.Error();
        EXPECT_THAT(bridge.Error(), HasSubstr(c.message));
    }
}

TEST_F(HeadlessProgramTest, HelpListsTheCommands) {
    // --help must exit 0 and name the options and commands.
    ChildProcess bridge(ORRIN_TARN_PATH, {"--help"});
    ASSERT_TRUE(bridge.Finish());
    EXPECT_EQ(bridge.ExitCode(), 0);
    for (const char* word :
         {"--tarn", "--orrin", "--record", "trigger [N]", "continuous SECONDS", "file NAME"})
        EXPECT_THAT(bridge.Output(), HasSubstr(word));
}

// A data file that lacks fields is reported as unreadable, yet the values it does hold are used.
// The collection stays Kept, and the group G7 advances to G8 after a project run with one
// named-point cloud.
TEST_F(HeadlessProgramTest, AnUnreadableDataFileIsReplacedAtTheEnd) {
    StartBoth();
    std::filesystem::create_directories(Folder());
    std::ofstream(Folder() / "TarnDataSettings.json")
        << R"({"TarnDataSettings": {"collection": "Kept", "pt_group": "G7", "probe_label": "1",
              "use_orrin_collection": false, "use_orrin_pt_group": false}})";
    std::unique_ptr<ChildProcess> bridge;
    ASSERT_EQ(Run({"project"}, &bridge), 0) << bridge->Error();
    EXPECT_THAT(bridge->Error(), HasSubstr("the data settings were unreadable"));
    EXPECT_THAT(bridge->Output(), HasSubstr("collection: Kept"));
    const TarnDataSettings saved = SavedData(); // complete again
    EXPECT_EQ(saved.collection, "Kept");
    EXPECT_EQ(saved.pt_group, "G8");
}

TEST_F(HeadlessProgramTest, ASettingsFolderThatCannotBeWrittenIsReported) {
    StartBoth();
    // The folder's parent is a file: nothing can be created there, whoever runs the test.
    std::filesystem::remove_all(env.appData());
    std::ofstream(env.appData()) << "not a folder";
    std::unique_ptr<ChildProcess> bridge;
    // Status 5 reports the settings failure, even though the epoch was still forwarded.
    EXPECT_EQ(Run({"trigger"}, &bridge), 5) << bridge->Error();
    EXPECT_EQ(SummaryValue(bridge->Output(), "epochs"), 1u) << "the work is still done";
    EXPECT_THAT(bridge->Error(), HasSubstr("cannot create the settings folder"));
    EXPECT_THAT(bridge->Error(), HasSubstr("Failed to write Tarn data settings."));
    // A folder is put back in place of the file, as the other tests expect.
    std::filesystem::remove(env.appData());
    std::filesystem::create_directories(env.appData());
}

// The host sends names during capture through its standard input. With use_orrin_collection and
// use_orrin_pt_group off, those names are adopted; probe_label is kept because
// use_orrin_probe_label is on.
TEST_F(HeadlessProgramTest, NamesFromTheHostAreAdoptedUnlessTheOrrinOptionsAreSet) {
    StartBoth({"--rate", "20"});
    TarnDataSettings data;
    data.use_orrin_collection = false;
    data.use_orrin_pt_group = false;
    data.use_orrin_probe_label = true; // the target name is not taken
    data.probe_label = "P1";
    WriteData(data);
    auto bridge = Bridge({"continuous", "30"});
    ASSERT_TRUE(bridge->WaitForError("continuous: 1 s, ")) << bridge->Error();
    host->WriteLine("names HostCollection HostGroup HostTarget");
    // Waiting for the bridge to log the names makes sure they were taken in before SIGINT ends the
    // run and the settings are saved.
    ASSERT_TRUE(bridge->WaitForError("names from Tarn: collection \"HostCollection\"")) << bridge->Error();
    bridge->Signal(SIGINT);
    ASSERT_TRUE(bridge->Finish(20s));
    ASSERT_EQ(bridge->ExitCode(), 0) << bridge->Error();
    const TarnDataSettings saved = SavedData();
    EXPECT_EQ(saved.collection, "HostCollection");
    EXPECT_EQ(saved.pt_group, "HostGroup") << "a group from the host stops the advance";
    EXPECT_FALSE(saved.inc_pt_group);
    EXPECT_EQ(saved.probe_label, "P1");
}

} // namespace
