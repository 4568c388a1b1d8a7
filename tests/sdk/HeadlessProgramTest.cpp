// An instrument program with a QCoreApplication and no display: it logs on and sends through the
// SDK, and without a host socket its logon fails cleanly instead of trying to show the picker.

#include "SdkTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

#ifndef HEADLESS_INSTRUMENT_PATH
#error "HEADLESS_INSTRUMENT_PATH must name the headless test program"
#endif

namespace sdktest {
namespace {

class HeadlessProgram : public HostTest {
protected:
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        HostTest::TearDown();
    }

    // Runs the program to its end with no display of any kind in its environment.
    void Run(const QStringList& args) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        process_.setProcessEnvironment(environment);
        process_.start(HEADLESS_INSTRUMENT_PATH, args);
        ASSERT_TRUE(process_.waitForStarted(10000));
        // The host link's events are dispatched here while the program runs.
        ASSERT_TRUE(DispatchUntil([&] { return process_.state() == QProcess::NotRunning; }, 30s));
        output_ = process_.readAllStandardOutput().toStdString();
        errors_ = process_.readAllStandardError().toStdString();
    }

    QProcess process_;
    std::string output_;
    std::string errors_;
};

TEST_F(HeadlessProgram, LogsOnAndSendsWithoutADisplay) {
    Run({"--tarn", QString("127.0.0.1:%1").arg(Host().Port())});
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit) << errors_;
    EXPECT_EQ(process_.exitCode(), 0) << output_ << errors_;
    EXPECT_NE(output_.find("point sent\n"), std::string::npos) << output_ << errors_;
    ASSERT_TRUE(Host().WaitForReceived("TarnIPMeasurement", 1, 10s));
    EXPECT_EQ(Host().Received("Logon")[0].value("instrumentName").toString().toStdString(), "Headless");
    EXPECT_EQ(Host().Received("TarnIPMeasurement")[0].value("targetName").toString().toStdString(), "H1");
}

TEST_F(HeadlessProgram, WithoutAHostSocketTheLogonFailsCleanly) {
    Run({});
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit) << errors_;
    EXPECT_EQ(process_.exitCode(), 1) << output_ << errors_;
    EXPECT_NE(output_.find("logon failed\n"), std::string::npos) << output_ << errors_;
    EXPECT_TRUE(Host().Received("Logon").empty());
}

} // namespace
} // namespace sdktest
