// Faults of the whole process, driven through the operator's program as a child process against
// both simulator programs: the log's disk full, a host that stops reading when the operator closes
// the program, and stop signals while a message of the program is open. For each: the program
// ends in order (exit status 0, not killed), what its log says, and what reached the host.

#include "FileBytes.h"
#include "ProgramPeers.h"
#include "TestApplication.h"
#include "TestEnvironment.h"

#include "SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testsupport::ChildProcess;

class ProgramFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureApplication();
        journal = env.root() / "journal.jsonl";
        host = bridgetest::StartHostProgram(journal);
        ASSERT_FALSE(host.address.empty()) << host.process->Error();
    }

    void StartOrrin(const QStringList& arguments) {
        orrin = bridgetest::StartOrrinProgram(arguments);
        ASSERT_FALSE(orrin.address.empty()) << orrin.process->Error();
        OrrinServerSettings server;
        server.port =
            static_cast<std::uint16_t>(std::stoi(orrin.address.substr(orrin.address.find(':') + 1)));
        ASSERT_TRUE(SaveServerSettings(GetServerSettingsPath(), server));
    }

    // The program, logged on and connected to the photogrammetry system.
    std::unique_ptr<ChildProcess> StartProgram(std::function<void()> inChild = {}) {
        auto program = std::make_unique<ChildProcess>(
            ORRIN_TARN_INSTRUMENT_PATH,
            QStringList{"--tarn", QString::fromStdString(host.address), "--record",
                        QString::fromStdString((env.root() / "epochs.jsonl").string())},
            QProcessEnvironment{}, std::move(inChild));
        EXPECT_TRUE(orrin.process->WaitForError("subscriber .* joined")) << program->Error();
        EXPECT_TRUE(ReceivedSoon("InterfaceReady", 1)) << program->Error();
        return program;
    }

    bool ReceivedSoon(const std::string& type, std::size_t count) {
        return testsupport::ProcessEventsUntil(
            [&] { return bridgetest::CountOf(bridgetest::ReceivedFrames(journal), type) >= count; }, 30000);
    }
    std::size_t Received(const std::string& type) const {
        return bridgetest::CountOf(bridgetest::ReceivedFrames(journal), type);
    }
    std::string LogText() const {
        return testsupport::ReadBytes(GetSettingsFolder() / "OrrinTarnInstrument.log");
    }

    // The operator closes the program (a stop signal closes the main window as the close box
    // does): it ends in order within `bound`.
    void CloseInOrder(ChildProcess& program, std::chrono::milliseconds bound) {
        program.Signal(SIGTERM);
        ASSERT_TRUE(program.Finish(bound)) << "the program did not end: " << program.Error();
        EXPECT_FALSE(program.Crashed()) << program.Error();
        EXPECT_EQ(program.ExitCode(), 0) << program.Error();
    }

    // Sends SIGTERM every half second until the program has ended, as a session manager that
    // insists does: whatever message of the program is open must close, not keep it running or
    // bring it down.
    void SignalUntilEnded(ChildProcess& program) {
        bool ended = false;
        for (int attempt = 0; attempt < 60 && !ended; ++attempt) {
            program.Signal(SIGTERM);
            ended =
                program.Process().waitForFinished(500) || program.Process().state() == QProcess::NotRunning;
        }
        program.Finish(1s); // collects the last output
        ASSERT_TRUE(ended) << "the program did not end: " << program.Error();
        EXPECT_FALSE(program.Crashed()) << program.Error();
        EXPECT_EQ(program.ExitCode(), 0) << program.Error();
    }

    testsupport::ScopedTestEnvironment env;
    std::filesystem::path journal;
    bridgetest::Peer host;
    bridgetest::Peer orrin;
};

TEST_F(ProgramFaultTest, TheLogsDiskIsFull) {
    StartOrrin({"--rate", "20"});
    // A file-size limit makes every write past it fail, as a full disk does; the program must not
    // die of it (its default signal) and must go on with its work.
    constexpr rlim_t kLimit = 4096;
    auto program = StartProgram([] {
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    orrin.process->WriteLine("start");
    ASSERT_TRUE(ReceivedSoon("TarnIPNetworkElementList", 20)) << program->Error();
    CloseInOrder(*program, 30s);
    EXPECT_TRUE(orrin.process->WaitForError("continuous capture stopped after"))
        << "the end stops the capture";
    EXPECT_LE(std::filesystem::file_size(GetSettingsFolder() / "OrrinTarnInstrument.log"), kLimit);
    TarnDataSettings written;
    std::string error;
    EXPECT_TRUE(LoadDataSettings(GetDataSettingsPath(), written, &error)) << error;
}

TEST_F(ProgramFaultTest, TheHostStopsReadingAndTheOperatorClosesTheProgram) {
    // One epoch is larger than both ends' socket buffers can hold while the host reads nothing.
    const auto epochs = env.root() / "large.jsonl";
    ASSERT_TRUE(bridgetest::WriteLargeEpochs(epochs, 100000));
    StartOrrin({"--epochs", QString::fromStdString(epochs.string()), "--rate", "2"});
    auto program = StartProgram();

    host.process->WriteLine("reading off");
    // Commands run in order: once the op-check has gone out, the host reads nothing more.
    host.process->WriteLine("opcheck reading-is-off");
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return testsupport::ReadBytes(journal).find("reading-is-off") != std::string::npos; }, 30000));
    orrin.process->WriteLine("start");
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return !testsupport::ReadBytes(env.root() / "epochs.jsonl").empty(); }, 60000))
        << "an epoch arrived and is being forwarded: " << program->Error();

    // It ends well before the host link's 30-second write deadline would have freed the send.
    CloseInOrder(*program, 15s);
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("The host has taken nothing for 2000 ms at the end of the run"));
    EXPECT_THAT(log, HasSubstr("Exiting OrrinTarnInstrument..."));
    EXPECT_TRUE(std::filesystem::exists(GetDataSettingsPath()));
    EXPECT_EQ(Received("Logon"), 1u);
    EXPECT_EQ(Received("TarnIPNetworkElementList"), 0u) << "the host read nothing after it stopped";
}

TEST_F(ProgramFaultTest, AStopSignalWhileTheFirstMessageIsOpenEndsTheRunBeforeTheLogon) {
    // The settings folder cannot be created (a file stands where its parent should be): the
    // operator is told so in a message box before anything else happens.
    const auto blocker = env.root() / "blocker";
    testsupport::WriteBytes(blocker, "not a folder");
    QProcessEnvironment environment;
    environment.insert("ORRIN_TARN_APPDATA", QString::fromStdString((blocker / "appdata").string()));
    ChildProcess program(ORRIN_TARN_INSTRUMENT_PATH, {"--tarn", QString::fromStdString(host.address)},
                         environment);
    ASSERT_TRUE(program.WaitForError("the settings and the log cannot be kept")) << program.Error();

    SignalUntilEnded(program);
    EXPECT_EQ(Received("Logon"), 0u) << "the run ended before it logged on";
}

TEST_F(ProgramFaultTest, AStopSignalWhileTheLastMessageIsOpenClosesIt) {
    StartOrrin({"--rate", "20"});
    auto program = StartProgram();
    // The settings folder goes (its log file with it, still open) and a file takes its place: the
    // data settings cannot be written at the end, which the program says in a message box while
    // its main window is already gone.
    const auto folder = GetSettingsFolder();
    const auto moved = folder.parent_path() / "moved";
    std::filesystem::rename(folder, moved);
    testsupport::WriteBytes(folder, "not a folder");

    SignalUntilEnded(*program);
    const std::string log = testsupport::ReadBytes(moved / "OrrinTarnInstrument.log");
    EXPECT_THAT(log, HasSubstr("Failed to write Tarn data settings"));
    EXPECT_THAT(log, HasSubstr("Exiting OrrinTarnInstrument..."));
}

} // namespace
