// The operator's program as a child process against both simulator programs: an orderly end on
// SIGTERM during continuous capture (capture stopped, epochs recorded and forwarded, settings and
// log written, exit status 0), and its command line.

#include "ProgramPeers.h"
#include "TestApplication.h"
#include "TestEnvironment.h"

#include "SettingsStore.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

using namespace std::chrono_literals;

// Starts the program with only the given arguments, so it gets no extra environment and no
// in-child setup.
std::unique_ptr<testsupport::ChildProcess> StartProgram(const QStringList& arguments) {
    return std::make_unique<testsupport::ChildProcess>(ORRIN_TARN_INSTRUMENT_PATH, arguments);
}

// Reads the file line by line and drops empty lines. A file that cannot be opened gives an empty
// vector, because the first getline fails at once.
std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Reparses the host's journal on every call, so a polling loop sees frames that arrived since its
// last call.
std::size_t Received(const std::filesystem::path& journal, const std::string& type) {
    return bridgetest::CountOf(bridgetest::ReceivedFrames(journal), type);
}

// Runs once for each stop signal. Each run builds its own environment, simulators and program, so
// nothing from the SIGTERM run reaches the SIGINT run.
TEST(ProgramTest, StopSignalDuringContinuousCaptureEndsInOrder) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        testsupport::ScopedTestEnvironment env;
        testsupport::EnsureApplication();
        const auto journal = env.root() / "journal.jsonl";
        const auto record = env.root() / "session.jsonl";
        auto host = bridgetest::StartHostProgram(journal);
        auto orrin = bridgetest::StartOrrinProgram({"--rate", "20"});
        // Either simulator may fail to report its address. Without both addresses there is nothing
        // to connect to.
        ASSERT_FALSE(host.address.empty() || orrin.address.empty());
        OrrinServerSettings server;
        server.port =
            static_cast<std::uint16_t>(std::stoi(orrin.address.substr(orrin.address.find(':') + 1)));
        // Written before the program starts, so the program finds this simulator's port in the
        // server settings.
        ASSERT_TRUE(SaveServerSettings(GetServerSettingsPath(), server));

        auto program = StartProgram({"--tarn", QString::fromStdString(host.address), "--record",
                                     QString::fromStdString(record.string())});
        // The simulator reporting a joined subscriber shows that the photogrammetry link is up.
        // InterfaceReady at the host shows that the logon has finished.
        ASSERT_TRUE(orrin.process->WaitForError("subscriber .* joined")) << program->Error();
        ASSERT_TRUE(
            testsupport::ProcessEventsUntil([&] { return Received(journal, "InterfaceReady") >= 1; }, 20000))
            << program->Error();

        // The photogrammetry operator starts a continuous capture: its epochs reach the host.
        orrin.process->WriteLine("start");
        ASSERT_TRUE(orrin.process->WaitForError("continuous capture started"));
        // Three station lists make sure several epochs are in flight or recorded when the signal
        // arrives.
        ASSERT_TRUE(testsupport::ProcessEventsUntil(
            [&] { return Received(journal, "TarnIPNetworkElementList") >= 3; }, 20000));

        program->Signal(signal);
        // Ending within the bound, not crashing and exit status 0 together tell an orderly end
        // apart from a kill by the signal.
        ASSERT_TRUE(program->Finish(30s)) << program->Error();
        EXPECT_FALSE(program->Crashed()) << program->Error();
        EXPECT_EQ(program->ExitCode(), 0) << program->Error();
        EXPECT_TRUE(orrin.process->WaitForError("continuous capture stopped after"))
            << "the teardown stops the capture";

        // Every epoch delivered was recorded and forwarded (one station list each).
        const auto recorded = Lines(record);
        // At least three, because three station lists had already reached the host, one per epoch.
        ASSERT_GE(recorded.size(), 3u);
        // Every recorded line must parse as a whole JSON object. A line cut short at the end would
        // fail here.
        for (const std::string& line : recorded)
            EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(line)).isObject()) << line;
        // The journal may still be catching up, so it is polled until the counts are equal. Equal
        // counts mean every recorded epoch was forwarded, and nothing was forwarded without being
        // recorded.
        EXPECT_TRUE(testsupport::ProcessEventsUntil(
            [&] { return Received(journal, "TarnIPNetworkElementList") == recorded.size(); }, 20000))
            << Received(journal, "TarnIPNetworkElementList") << " station lists for " << recorded.size()
            << " epochs";

        TarnDataSettings written;
        std::string error;
        EXPECT_TRUE(LoadDataSettings(GetDataSettingsPath(), written, &error)) << error;
        const auto log = Lines(GetSettingsFolder() / "OrrinTarnInstrument.log");
        ASSERT_FALSE(log.empty());
        // The first and last lines bracket the run. The exit message as the very last line means
        // nothing was logged after it.
        EXPECT_NE(log.front().find("Starting OrrinTarnInstrument v."), std::string::npos);
        EXPECT_NE(log.back().find("Exiting OrrinTarnInstrument..."), std::string::npos);
    }
}

// Three runs without a host: --help exits 0 and lists the options on standard output; an unknown
// option exits 2 and names that option on standard error; a record file whose folder does not
// exist exits 2 with an error.
TEST(ProgramTest, CommandLine) {
    testsupport::ScopedTestEnvironment env;
    auto help = StartProgram({"--help"});
    ASSERT_TRUE(help->Finish(30s));
    EXPECT_EQ(help->ExitCode(), 0);
    EXPECT_NE(help->Output().find("--record <FILE>"), std::string::npos) << help->Output();
    EXPECT_NE(help->Output().find("--tarn <HOST:PORT>"), std::string::npos);

    auto wrong = StartProgram({"--no-such-option"});
    ASSERT_TRUE(wrong->Finish(30s));
    EXPECT_EQ(wrong->ExitCode(), 2);
    EXPECT_NE(wrong->Error().find("no-such-option"), std::string::npos) << wrong->Error();

    auto unwritable =
        StartProgram({"--record", QString::fromStdString((env.root() / "missing" / "x.jsonl").string())});
    ASSERT_TRUE(unwritable->Finish(30s));
    EXPECT_EQ(unwritable->ExitCode(), 2);
    EXPECT_FALSE(unwritable->Error().empty());
}

} // namespace
