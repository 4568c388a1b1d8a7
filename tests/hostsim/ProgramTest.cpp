// The tarn-host-sim program end to end: arguments, script, standard input, journal file,
// discovery, signals and the summary at exit.

#include "RawInstrument.h"
#include "TestApplication.h"
#include "TestEnvironment.h"

#include "calder/Discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <fstream>
#include <sstream>

namespace hostsimtest {
namespace {

using ::testing::HasSubstr;

// Runs the program; kills it when the test ends, whatever happened.
class Program {
public:
    // Starts the child at once with the system environment, so output has to be collected
    // afterwards through WaitForListening or Finish.
    explicit Program(const QStringList& arguments) {
        process_.setProgram(QStringLiteral(TARN_HOST_SIM_PATH));
        process_.setArguments(arguments);
        process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process_.start();
    }
    ~Program() {
        // The kill happens only if the child is still running, such as after a failed assertion.
        // The 10 s wait lets it be reaped before the QProcess is destroyed.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    QProcess& process() { return process_; }

    // Reads standard error until the ready line appears; returns its port, 0 on failure.
    unsigned WaitForListening() {
        const QRegularExpression ready(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            // Standard error accumulates across polls, so a ready line split over two reads still
            // matches on the whole buffer. Earlier output also stays in err().
            stderr_ += process_.readAllStandardError().toStdString();
            const QRegularExpressionMatch match = ready.match(QString::fromStdString(stderr_));
            if (match.hasMatch())
                return match.captured(1).toUInt();
            // This is checked after the match, so a program that printed the line and then exited
            // still returns its port. One that exited without it returns 0 at once instead of
            // after 20 s.
            if (process_.state() == QProcess::NotRunning)
                return 0;
            // Blocks at most 100 ms for new output, so the loop polls without spinning.
            process_.waitForReadyRead(100);
        }
        return 0;
    }

    bool Finish(int timeoutMs = 20000) {
        // The channels are drained even on timeout, so err() and out() hold whatever arrived. The
        // return value says only whether the process ended within timeoutMs.
        const bool done = process_.waitForFinished(timeoutMs);
        stderr_ += process_.readAllStandardError().toStdString();
        stdout_ += process_.readAllStandardOutput().toStdString();
        return done;
    }

    // Standard output is read only in Finish, so out() is empty until then.
    const std::string& err() const { return stderr_; }
    const std::string& out() const { return stdout_; }

private:
    QProcess process_;
    std::string stderr_;
    std::string stdout_;
};

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    // A missing or unreadable file yields an empty vector, because the first getline already
    // fails.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool WaitForFileLine(const std::filesystem::path& path, const std::string& needle, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    // The program writes the journal while running, so the whole file is reread every 10 ms. A
    // half-written last line fails one pass and matches on a later one.
    while (!deadline.hasExpired()) {
        for (const std::string& line : ReadLines(path)) {
            if (line.find(needle) != std::string::npos)
                return true;
        }
        QThread::msleep(10);
    }
    return false;
}

class ProgramTest : public ::testing::Test {
protected:
    // Program uses QProcess, so the application object must exist before any test body runs. The
    // env_.root() directory holds each test's script and journal files.
    void SetUp() override { testsupport::EnsureApplication(); }
    testsupport::ScopedTestEnvironment env_;
};

TEST_F(ProgramTest, BadArgumentsPrintTheUsageAndExitWithTwo) {
    // Each case holds one invalid input: a non-numeric port, a port above 65535, a missing value,
    // an unknown option, a non-numeric type, a zero heartbeat, or a script file that does not
    // exist.
    const std::vector<QStringList> cases = {
        {"--port", "x"},
        {"--port", "70000"},
        {"--port"},
        {"--bogus"},
        {"--types", "212,abc"},
        {"--heartbeat-ms", "0"},
        {"--script", (env_.root() / "missing.txt").c_str()},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // Scoped to the iteration, so a process that failed to exit is killed before the next case
        // starts.
        Program program(arguments);
        ASSERT_TRUE(program.Finish());
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process().exitCode(), 2);
        EXPECT_THAT(program.err(), HasSubstr("tarn-host-sim: "));
    }
    // The usage text is checked once, on one representative bad argument.
    Program usage({"--port", "x"});
    ASSERT_TRUE(usage.Finish());
    EXPECT_THAT(usage.err(), HasSubstr("Usage: tarn-host-sim"));
}

TEST_F(ProgramTest, RunsItsScriptAndEndsWhenScriptAndStandardInputAreDone) {
    const std::filesystem::path journal = env_.root() / "journal.jsonl";
    const std::filesystem::path script = env_.root() / "script.txt";
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before the program starts.
    std::ofstream(script) << "# names for the instrument\n"
                             "waitlogon 30000\n"
                             "names \"Coll 1\" G1 -\n"
                             "startstop 1\n";
    // Port 0 leaves the choice to the program; the real port comes from the ready line on standard
    // error.
    Program program({"--port", "0", "--journal", journal.c_str(), "--script", script.c_str(), "--label",
                     "Scripted Host", "--types", "212,9", "--heartbeat-ms", "30"});
    // Standard input ends at once; the script still waiting for a logon keeps the program up.
    program.process().closeWriteChannel();
    const unsigned port = program.WaitForListening();
    ASSERT_NE(port, 0u) << program.err();

    const std::vector<calder::discovery::Entry> entries = calder::discovery::List();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "Scripted Host");
    EXPECT_EQ(entries[0].port, port);
    // The discovery entry reflects --label, the chosen port and --types, with the types kept in
    // the order given.
    EXPECT_EQ(entries[0].instrumentTypes, (std::vector<unsigned>{212, 9}));

    RawInstrument instrument;
    ASSERT_TRUE(instrument.Connect(port));
    ASSERT_TRUE(instrument.Logon(212, "Orrin"));
    const auto alive = instrument.NextPacket();
    // On failure, the comma expression finishes the program first, so the message includes all of
    // its standard error.
    ASSERT_TRUE(alive && alive->has_linkalive()) << (program.Finish(), program.err());
    const auto names = instrument.NextPacket();
    ASSERT_TRUE(names && names->has_names());
    EXPECT_EQ(names->names().firsttext(), "Coll 1");
    // The "-" in the script's names line becomes an empty third text, as the journal's Names line
    // also shows.
    EXPECT_EQ(names->names().thirdtext(), "");
    const auto start = instrument.NextPacket();
    ASSERT_TRUE(start && start->has_startstop());
    EXPECT_EQ(start->startstop().mode(), 1);

    // Nothing more is sent, yet the program exits by itself because the script is done and
    // standard input is already closed.
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0) << program.err();
    EXPECT_THAT(program.out(), HasSubstr("  Logon 1\n"));
    EXPECT_THAT(program.out(), HasSubstr("  Names 1\n"));
    EXPECT_TRUE(calder::discovery::List().empty()) << "the discovery entry outlived the program";

    const std::vector<std::string> lines = ReadLines(journal);
    // One JSON object per line: the incoming Logon, then LinkAlive, Names and StartStop in the
    // order they were sent.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr(R"("dir":"in")"));
    EXPECT_THAT(lines[0], HasSubstr(R"("type":"Logon")"));
    EXPECT_THAT(lines[0], HasSubstr(R"("instrumentType":212,"instrumentName":"Orrin")"));
    EXPECT_THAT(lines[1], HasSubstr(R"("type":"LinkAlive")"));
    EXPECT_THAT(
        lines[2],
        HasSubstr(R"("type":"Names","link":1,"firstText":"Coll 1","secondText":"G1","thirdText":"")"));
    EXPECT_THAT(lines[3], HasSubstr(R"("type":"StartStop","link":1,"mode":1)"));
}

TEST_F(ProgramTest, TakesCommandsFromStandardInputAndEndsOnSigterm) {
    const std::filesystem::path journal = env_.root() / "journal.jsonl";
    // No script and standard input left open, so only a signal or a quit ends this program.
    Program program({"--port", "0", "--journal", journal.c_str()});
    const unsigned port = program.WaitForListening();
    ASSERT_NE(port, 0u) << program.err();
    EXPECT_EQ(calder::discovery::List().size(), 1u);

    RawInstrument instrument;
    ASSERT_TRUE(instrument.Connect(port));
    ASSERT_TRUE(instrument.Logon());
    ASSERT_TRUE(instrument.NextPacket());
    // Waiting for the journaled LinkAlive ensures the logon is handled before commands are
    // written.
    ASSERT_TRUE(WaitForFileLine(journal, R"("type":"LinkAlive")"));

    // The first line is an unknown command and is reported on standard error with its line number.
    // The second sends OpCheck with the rest of the line as its command.
    program.process().write("bogus command\nopcheck Check it\n");
    ASSERT_TRUE(program.process().waitForBytesWritten(10000));
    const auto opcheck = instrument.NextPacket();
    ASSERT_TRUE(opcheck && opcheck->has_opcheck());
    EXPECT_EQ(opcheck->opcheck().command(), "Check it");
    calder::HostFrame done;
    done.mutable_processcompleted()->set_code(2);
    done.mutable_processcompleted()->set_command("OpCheck");
    ASSERT_TRUE(instrument.Write(done, 1));
    ASSERT_TRUE(
        WaitForFileLine(journal, R"("type":"ProcessCompleted","link":1,"code":2,"command":"OpCheck")"));

    // terminate() sends SIGTERM. The program is expected to shut down normally with code 0, print
    // its summary, remove its discovery entry and close the instrument's connection.
    program.process().terminate(); // SIGTERM
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_THAT(program.err(), HasSubstr("stdin line 1: unknown command 'bogus'"));
    EXPECT_THAT(program.out(), HasSubstr("  ProcessCompleted 1\n"));
    EXPECT_THAT(program.out(), HasSubstr("  OpCheck 1\n"));
    EXPECT_TRUE(calder::discovery::List().empty());
    EXPECT_TRUE(instrument.WaitForClose());
}

TEST_F(ProgramTest, QuitFromStandardInputEndsAWaitingScript) {
    const std::filesystem::path script = env_.root() / "script.txt";
    // The wait would keep the program up far past the test's timeouts, so only the quit can end it
    // in time.
    std::ofstream(script) << "wait 600000\n";
    // --no-announce is expected to leave no discovery entry, which the check below confirms.
    Program program({"--port", "0", "--script", script.c_str(), "--no-announce"});
    ASSERT_NE(program.WaitForListening(), 0u) << program.err();
    EXPECT_TRUE(calder::discovery::List().empty());
    program.process().write("quit\n");
    ASSERT_TRUE(program.process().waitForBytesWritten(10000));
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(program.process().exitCode(), 0);
    // No instrument ever connected, so both packet counts in the summary are zero.
    EXPECT_THAT(program.out(), HasSubstr("summary: received 0 packets, sent 0 packets"));
}

} // namespace
} // namespace hostsimtest
