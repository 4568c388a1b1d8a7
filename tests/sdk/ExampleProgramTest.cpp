// The example instrument program, built against the public headers only, run against the host
// simulator: it logs on, sends its point, answers commands as its Messenger decides and follows
// the heartbeat.

#include "Locale.h"
#include "SdkTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

#ifndef TARN_HOST_SIM_PATH
#error "TARN_HOST_SIM_PATH must name the host simulator program"
#endif
#ifndef MINIMAL_INSTRUMENT_PATH
#error "MINIMAL_INSTRUMENT_PATH must name the example program"
#endif

namespace sdktest {
namespace {

// Fixture that starts the example program against the fixture's host simulator and gathers its
// standard output for matching.
class ExampleProgram : public HostTest {
protected:
    // A program the test left running is killed before the host is torn down.
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        HostTest::TearDown();
    }

    void Run(const QStringList& extra,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        // --exit-after bounds the program's run in case a test fails before it terminates the
        // program.
        QStringList args{"--tarn", QString("127.0.0.1:%1").arg(Host().Port()), "--exit-after", "20"};
        args << extra;
        process_.setProcessEnvironment(environment);
        // Separate channels keep standard error out of output_, so only standard output lines are
        // matched.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(MINIMAL_INSTRUMENT_PATH, args);
        ASSERT_TRUE(process_.waitForStarted(10000));
    }

    // Reads standard output until a line equal to `line` has been seen.
    bool WaitForLine(const std::string& line) {
        // output_ keeps growing across calls, so text read during an earlier wait still matches
        // later. Requiring the trailing newline means a line read only in part does not match yet.
        return DispatchUntil(
            [&] {
                output_ += process_.readAllStandardOutput().toStdString();
                return output_.find(line + "\n") != std::string::npos;
            },
            20s);
    }

    QProcess process_;
    std::string output_;
};

TEST_F(ExampleProgram, LogsOnSendsAnswersAndFollowsTheHeartbeat) {
    Run({});
    ASSERT_TRUE(WaitForLine("point sent")) << output_;
    // The point reaches the host asynchronously, so the test waits for it rather than reading the
    // journal at once.
    ASSERT_TRUE(Host().WaitForReceived("TarnIPMeasurement", 1, 10s));
    const auto points = Host().Received("TarnIPMeasurement");
    EXPECT_EQ(points[0].value("targetName").toString().toStdString(), "P1");
    EXPECT_EQ(Host().Received("Logon")[0].value("instrumentName").toString().toStdString(), "Minimal");
    EXPECT_EQ(Host().Received("InterfaceReady").size(), 1u);

    ASSERT_TRUE(Host().Execute("start"));
    ASSERT_TRUE(WaitForLine("begin accepted")) << output_;
    // The expected line shows the suffixes appended to the names (P1 with _M gives P1_M) and the
    // value 1 scaled by 25.4, giving 25.400000.
    ASSERT_TRUE(Host().Execute("batch _M _N G1,P1,T1,1,0,0"));
    ASSERT_TRUE(WaitForLine("batch point G1 P1_M T1_N 25.400000 0.000000 0.000000")) << output_;
    // The whole journal is scanned on each check, so this passes once any two ProcessCompleted
    // frames with code 2 have arrived.
    ASSERT_TRUE(Host().WaitFor(
        [](const std::vector<QJsonObject>& journal) {
            int codes = 0;
            for (const QJsonObject& f : journal)
                codes += f.value("type").toString() == "ProcessCompleted" && f.value("code").toInt() == 2;
            return codes >= 2;
        },
        10s));

    // Stopping the host's heartbeat must make the program report the link down, and resuming it
    // must bring the link back up.
    ASSERT_TRUE(Host().Execute("heartbeat off"));
    ASSERT_TRUE(WaitForLine("link down")) << output_;
    ASSERT_TRUE(Host().Execute("heartbeat on"));
    ASSERT_TRUE(WaitForLine("link up")) << output_;

    // terminate asks the program to end; the expectation checks that it ends on that request
    // alone.
    process_.terminate();
    EXPECT_TRUE(process_.waitForFinished(10000));
}

// The program as a user with a comma-decimal locale runs it: its application object takes the
// locale from LANG. What reaches the host, and what the program prints, keeps the full stop.
TEST_F(ExampleProgram, NumbersDoNotFollowTheUsersLocale) {
    // The test needs the comma-decimal locale on this machine; a non-empty result fails it with
    // that text.
    ASSERT_EQ(testsupport::CommaLocaleProblem(), "");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_NUMERIC take precedence over LANG; removing them, and LANGUAGE, leaves LANG to
    // decide.
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANGUAGE"})
        environment.remove(name);
    environment.insert("LANG", testsupport::kCommaLocale);
    Run({}, environment);
    ASSERT_TRUE(WaitForLine("point sent")) << output_;
    ASSERT_TRUE(Host().WaitForReceived("TarnIPMeasurement", 1, 10s));
    const QJsonArray lines = Host().Received("TarnIPMeasurement")[0].value("textLines").toArray();
    ASSERT_FALSE(lines.isEmpty());
    // Every number here keeps a full stop even though the program runs under the comma locale.
    EXPECT_EQ(lines[0].toString().toStdString(),
              "ProbeRad.=0.000000 Sigma: x=0.000394, y=0.000394, z=0.000394. mag=0.000682");

    // Parsing must also ignore the locale: 1.5 read with a full stop gives 1.5 × 25.4 = 38.1 in
    // the expected line.
    ASSERT_TRUE(Host().Execute("batch _M _N G1,P1,T1,1.5,0,0"));
    ASSERT_TRUE(WaitForLine("batch point G1 P1_M T1_N 38.100000 0.000000 0.000000")) << output_;
}

// With --refuse the program's Messenger refuses the request, and the host must see a
// ProcessCompleted frame with code 3.
TEST_F(ExampleProgram, RefusingMessengerRefusesTheHost) {
    Run({"--refuse"});
    ASSERT_TRUE(WaitForLine("logged on")) << output_;
    ASSERT_TRUE(Host().Execute("opcheck probe"));
    ASSERT_TRUE(WaitForLine("opcheck probe refused")) << output_;
    ASSERT_TRUE(Host().WaitFor(
        [](const std::vector<QJsonObject>& journal) {
            for (const QJsonObject& f : journal)
                if (f.value("type").toString() == "ProcessCompleted" && f.value("code").toInt() == 3)
                    return true;
            return false;
        },
        10s));
}

// A separate QProcess without a timeout of its own. With --exit-after 0.5 the program must end by
// itself with code 0 within the 20 s wait.
TEST_F(ExampleProgram, ExitsAfterTheGivenTime) {
    QProcess process;
    process.start(MINIMAL_INSTRUMENT_PATH,
                  {"--tarn", QString("127.0.0.1:%1").arg(Host().Port()), "--exit-after", "0.5"});
    ASSERT_TRUE(process.waitForStarted(10000));
    const bool finished = process.waitForFinished(20000);
    // A hung program is killed so it does not outlive the test.
    if (!finished)
        process.kill();
    EXPECT_TRUE(finished);
    EXPECT_EQ(process.exitCode(), 0);
}

// Both programs as a user runs them: the simulator program with its commands on standard input,
// the example given the simulator's socket on its command line.
class TwoPrograms : public ::testing::Test {
protected:
    // The instrument is killed before the host, the order the list gives.
    void TearDown() override {
        for (QProcess* p : {&instrument_, &host_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Reads the process's channel until `text` has appeared in it.
    static bool WaitForText(QProcess& p, std::string& seen, const std::string& text, bool fromStderr) {
        // Unlike WaitForLine, this matches any text; it includes a newline only when the caller
        // adds one.
        return DispatchUntil(
            [&] {
                seen += (fromStderr ? p.readAllStandardError() : p.readAllStandardOutput()).toStdString();
                return seen.find(text) != std::string::npos;
            },
            20s);
    }
    void Tell(const std::string& command) {
        // The simulator takes its commands as lines on standard input, so each one ends with a
        // newline.
        host_.write((command + "\n").c_str());
        host_.waitForBytesWritten(5000);
    }

    testsupport::ScopedTestEnvironment env_;
    QProcess host_;
    QProcess instrument_;
    std::string hostErr_, out_;
};

TEST_F(TwoPrograms, ExampleAnswersTheSimulatorProgram) {
    testsupport::EnsureApplication();
    const QString journal = QString::fromStdString((env_.root() / "journal.jsonl").string());
    // Port 0 lets the simulator choose a free port, which it announces on standard error.
    host_.start(TARN_HOST_SIM_PATH, {"--port", "0", "--journal", journal});
    ASSERT_TRUE(host_.waitForStarted(10000));
    ASSERT_TRUE(WaitForText(host_, hostErr_, "listening on 127.0.0.1:", true)) << hostErr_;
    const std::size_t at =
        hostErr_.find("listening on 127.0.0.1:") + std::string("listening on 127.0.0.1:").size();
    const std::string port = hostErr_.substr(at, hostErr_.find_first_not_of("0123456789", at) - at);
    // The port is empty when no digit followed the colon yet.
    ASSERT_FALSE(port.empty()) << hostErr_;

    instrument_.start(MINIMAL_INSTRUMENT_PATH,
                      {"--tarn", QString::fromStdString("127.0.0.1:" + port), "--exit-after", "30"});
    ASSERT_TRUE(instrument_.waitForStarted(10000));
    ASSERT_TRUE(WaitForText(instrument_, out_, "point sent\n", false)) << out_;

    // Each command waits for the program's answer before the next is sent, so the commands reach
    // it in order.
    Tell("opcheck warmup");
    ASSERT_TRUE(WaitForText(instrument_, out_, "opcheck warmup accepted\n", false)) << out_;
    Tell("heartbeat off");
    ASSERT_TRUE(WaitForText(instrument_, out_, "link down\n", false)) << out_;
    Tell("heartbeat on");
    ASSERT_TRUE(WaitForText(instrument_, out_, "link up\n", false)) << out_;
    // quit ends the simulator, which must exit with 0 after writing its journal.
    Tell("quit");
    ASSERT_TRUE(host_.waitForFinished(10000));
    EXPECT_EQ(host_.exitCode(), 0);

    // The journal holds one JSON object per line, and both a point and a completed process must
    // appear in it.
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string lines = file.readAll().toStdString();
    EXPECT_NE(lines.find("\"type\":\"TarnIPMeasurement\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"type\":\"ProcessCompleted\""), std::string::npos) << lines;
}

} // namespace
} // namespace sdktest
