// Faults of the host, of the photogrammetry server and of the settings folder, driven through the
// operator's dialog on both in-process simulators. For each: what the operator sees (lamps,
// buttons, message boxes), what the log file says, what reached the host (nothing twice, nothing
// lost beyond what was in flight), and that the program still answers and sends again once the
// peer is back and, where it went away, the operator has pressed "Connect to Tarn instrument".

#include "BridgeDialogFixture.h"
#include "FileBytes.h"
#include "ModalAnswer.h"
#include "SilentListener.h"

#include "LedButton.h"
#include "Logging.h"
#include "MModeTab.h"
#include "SModeTab.h"
#include "SettingsStore.h"

#include "framework/MessageBox.h"

#include <QPushButton>

#include <spdlog/spdlog.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace uitest {
namespace {

using testsupport::AnswerNextMessageBox;

constexpr const char* kStations = "TarnIPNetworkElementList"; // one per forwarded epoch
constexpr const char* kNotLoggedOn = "Tarn is not connected, or you are not logged in to the instrument.";

// The dialog with the program's file log in the settings folder.
class FaultTest : public BridgeDialogFixture {
protected:
    void SetUp() override {
        previousLogger_ = spdlog::default_logger();
        std::string error;
        ASSERT_TRUE(StartLogging(GetSettingsFolder(), "fault-test", &error)) << error;
        BridgeDialogFixture::SetUp();
    }
    void TearDown() override {
        BridgeDialogFixture::TearDown();
        StopLogging();
        spdlog::set_default_logger(previousLogger_);
    }

    ui::MModeTab& Page() { return *Dialog().MMode(); }

    // Waits until the log file holds `lines` in this order (the writer thread is asked to flush
    // each time).
    bool LogShows(const std::vector<std::string>& lines, int timeoutMs = 20000) {
        return Until(
            [&] {
                spdlog::default_logger()->flush();
                const std::string text = LogText();
                std::size_t at = 0;
                for (const std::string& line : lines) {
                    at = text.find(line, at);
                    if (at == std::string::npos)
                        return false;
                    at += line.size();
                }
                return true;
            },
            timeoutMs);
    }
    std::string LogText() const { return testsupport::ReadBytes(LogFilePath(GetSettingsFolder())); }
    static std::size_t Occurrences(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++count;
        return count;
    }

    void StartCapture() {
        Page().ContinuousButton()->click();
        ASSERT_TRUE(Until([&] { return Dialog().Busy(); }));
        ASSERT_TRUE(WaitForReceived(kStations, ReceivedCount(kStations) + 3)) << "epochs reach the host";
    }
    void StopCapture() {
        Page().ContinuousButton()->click();
        ASSERT_TRUE(Until([&] { return !Dialog().Busy(); }));
        EXPECT_FALSE(Orrin().ContinuousRunning());
    }
    bool HostLamp(int state) {
        return Until([&] { return Dialog().TarnLed()->State() == state; });
    }
    bool OrrinLamp(int state) {
        return Until([&] { return Dialog().OrrinLed()->State() == state; });
    }

private:
    std::shared_ptr<spdlog::logger> previousLogger_;
};

struct HostFaultCase {
    const char* name;
    const char* fault; // the host's command
    // The host's command that brings the same link back; null: the host stays away, and the
    // operator stops the capture, connects again and starts it again.
    const char* back;
    std::size_t logons;          // at the host, in the end
    std::size_t inFlightAtFault; // epochs that may die with the host's socket (the link has no receipts)
};

class HostFaultTest : public FaultTest, public ::testing::WithParamInterface<HostFaultCase> {};

TEST_P(HostFaultTest, DuringContinuousCapture) {
    const HostFaultCase& c = GetParam();
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    StartCapture();

    std::string error;
    ASSERT_TRUE(Host().Execute(c.fault, &error)) << error;
    ASSERT_TRUE(HostLamp(0)) << "the host lamp still shows a link that is gone";
    EXPECT_EQ(d.TarnLed()->text(), "Tarn instrument not connected");
    EXPECT_FALSE(Page().HostConnected());
    EXPECT_FALSE(d.SMode()->HostConnected());
    EXPECT_EQ(Page().ContinuousButton()->text(), "Stop");
    EXPECT_TRUE(Page().ContinuousButton()->isEnabled());
    // Epochs that arrive meanwhile are counted as not delivered, not sent into the void.
    ASSERT_TRUE(Until([&] { return Forwarding().Tally().undeliveredEpochs > 0; }));

    if (c.back != nullptr) {
        ASSERT_TRUE(Host().Execute(c.back, &error)) << error;
        ASSERT_TRUE(HostLamp(1)) << "the link came back by itself";
    } else {
        StopCapture(); // also without the host
        ASSERT_TRUE(d.ConnectButton()->isEnabled());
        d.ConnectButton()->click();
        ASSERT_TRUE(HostLamp(1));
        Page().ContinuousButton()->click();
        ASSERT_TRUE(Until([&] { return d.Busy(); }));
    }
    EXPECT_EQ(d.TarnLed()->text(), "Tarn instrument connected");
    EXPECT_TRUE(Page().HostConnected());
    ASSERT_TRUE(WaitForReceived(kStations, ReceivedCount(kStations) + 3)) << "frames flow again";
    StopCapture();
    HostCommandHandled("opcheck after-the-fault"); // the host has read all the program sent

    const ForwardingTally tally = Forwarding().Tally();
    const std::size_t received = ReceivedCount(kStations);
    EXPECT_EQ(ReceivedCount("Logon"), c.logons);
    EXPECT_LE(received, tally.epochs) << "an epoch reached the host twice";
    EXPECT_LE(tally.epochs - std::min<std::uint64_t>(tally.epochs, received), c.inFlightAtFault)
        << "more epochs lost than were in flight at the fault";
    EXPECT_LE(tally.epochs + tally.undeliveredEpochs, Orrin().EpochsStreamed());

    ASSERT_TRUE(
        LogShows({"Tarn host link up", "Tarn host link down: nothing reaches the host until it is back",
                  "Tarn host link up"}));
    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, "Tarn host link down: nothing reaches"), 1u)
        << "a change is logged once, not repeated";
    EXPECT_EQ(Occurrences(log, "Tarn host link up"), 2u);
    EXPECT_EQ(Occurrences(log, "Logged on to Tarn"), c.logons);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostFaultTest,
    ::testing::Values(HostFaultCase{"HostClosesTheSocket", "close", nullptr, 2, 2},
                      HostFaultCase{"HeartbeatPauses", "heartbeat off", "heartbeat on", 1, 0}),
    [](const ::testing::TestParamInfo<HostFaultCase>& param) { return std::string(param.param.name); });

TEST_F(FaultTest, PhotogrammetryServerStopsAndStartsAgainDuringContinuousCapture) {
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    StartCapture();
    Orrin().Stop();
    ASSERT_TRUE(OrrinLamp(0));
    EXPECT_FALSE(d.Busy());
    EXPECT_FALSE(Page().ContinuousButton()->isEnabled());
    EXPECT_EQ(Page().ContinuousButton()->text(), "Continuous Trigger");
    EXPECT_EQ(d.TarnLed()->State(), 1) << "the host link is not affected";

    ASSERT_TRUE(Orrin().Start());
    ASSERT_TRUE(OrrinLamp(1));
    EXPECT_TRUE(Page().ContinuousButton()->isEnabled());
    StartCapture(); // the operator starts it again on the new server
    StopCapture();
    HostCommandHandled("opcheck after-the-restart");
    const ForwardingTally tally = Forwarding().Tally();
    EXPECT_EQ(ReceivedCount(kStations), tally.epochs) << "every epoch forwarded reached the host once";
    EXPECT_EQ(tally.undeliveredEpochs, 0u);

    ASSERT_TRUE(LogShows({"ORRIN is connected", "ORRIN not connected", "ORRIN is connected"}));
    EXPECT_EQ(Occurrences(LogText(), "ORRIN not connected"), 1u) << "a change is logged once, not repeated";
}

struct TriggerFaultCase {
    const char* name;
    std::chrono::milliseconds deadline; // of a trigger call; 0: the usual one
    bool serverStops;                   // while the trigger is held at the server
    const char* failure;                // in the log, after "Single trigger failed: "
};

class TriggerFaultTest : public FaultTest, public ::testing::WithParamInterface<TriggerFaultCase> {};

TEST_P(TriggerFaultTest, WhileATriggerIsHeldAtTheServer) {
    const TriggerFaultCase& c = GetParam();
    if (c.deadline.count() > 0)
        Restart({.triggerDeadline = c.deadline});
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    ASSERT_TRUE(Orrin().Stall("Trigger"));
    // The trigger runs on the UI thread; the server goes away from another one.
    std::thread stopper;
    if (c.serverStops)
        stopper = std::thread([&] {
            if (Orrin().WaitForStalled(1, 30s))
                Orrin().Stop();
        });
    Page().TriggerButton()->click(); // returns once the call has failed
    if (stopper.joinable())
        stopper.join();
    ASSERT_TRUE(Orrin().Release("Trigger"));
    if (c.serverStops) {
        ASSERT_TRUE(OrrinLamp(0));
        EXPECT_FALSE(Page().TriggerButton()->isEnabled());
        ASSERT_TRUE(Orrin().Start());
        ASSERT_TRUE(OrrinLamp(1));
    } else {
        EXPECT_EQ(d.OrrinLed()->State(), 1) << "a slow call is no lost link";
    }
    HostCommandHandled("opcheck after-the-failed-trigger");
    EXPECT_EQ(ReceivedCount(kStations), 0u);

    ASSERT_TRUE(Page().TriggerButton()->isEnabled());
    Page().TriggerButton()->click();
    HostCommandHandled("opcheck after-the-next-trigger");
    EXPECT_EQ(ReceivedCount(kStations), 1u) << "the next trigger's epoch, once; no late answer taken";
    ASSERT_TRUE(LogShows({std::string("Single trigger failed: ") + c.failure}));
    EXPECT_EQ(Occurrences(LogText(), "ORRIN not connected"), c.serverStops ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TriggerFaultTest,
    ::testing::Values(TriggerFaultCase{"ServerStops", 0ms, true, ""},
                      TriggerFaultCase{"ServerStallsPastTheDeadline", 1500ms, false, "Deadline Exceeded"}),
    [](const ::testing::TestParamInfo<TriggerFaultCase>& param) { return std::string(param.param.name); });

TEST_F(FaultTest, SettingsFolderCannotBeWritten) {
    Page().TriggerButton()->click();
    // The folder goes, and a file takes its parent's place: nothing can be written there now.
    std::filesystem::remove_all(Env().appData());
    std::ofstream(Env().appData()) << "not a folder";
    Page().TriggerButton()->click();
    HostCommandHandled("opcheck without-a-settings-folder");
    EXPECT_EQ(ReceivedCount(kStations), 2u) << "the work goes on";

    auto box = AnswerNextMessageBox(framework::IDOK, 30s);
    DestroyDialog();
    EXPECT_TRUE(box->acted());
    EXPECT_EQ(box->text(), "Failed to write Tarn data settings.");
    std::filesystem::remove(Env().appData());
    std::filesystem::create_directories(Env().appData());
}

TEST_F(FaultTest, HostAnswersNothingAfterTheConnection) {
    testsupport::SilentListener listener;
    ASSERT_NE(listener.Port(), 0u);
    Restart({.logOn = false, .tarnAddress = listener.Address()});
    ui::COrrinTarnInstrumentDlg& d = Dialog();

    ASSERT_TRUE(LogShows({"Tarn host link up"})) << "the run before the restart";
    const std::size_t logBefore = LogText().size();
    d.ConnectButton()->click(); // returns when the logon's wait is over
    listener.Close();
    EXPECT_FALSE(d.HostConnected());
    EXPECT_EQ(d.TarnLed()->State(), 0);
    EXPECT_EQ(d.TarnLed()->text(), "Tarn instrument not connected");
    EXPECT_TRUE(d.ConnectButton()->isEnabled()) << "the operator can try again";
    // The program still answers, and tells the operator why a trigger does nothing.
    auto box = AnswerNextMessageBox(framework::IDOK);
    Page().TriggerButton()->click();
    ASSERT_TRUE(box->acted());
    EXPECT_EQ(box->text(), kNotLoggedOn);
    EXPECT_EQ(OrrinCalls("Trigger"), 0u);
    ASSERT_TRUE(LogShows({"Logon to Tarn failed"}));
    EXPECT_EQ(Occurrences(LogText().substr(logBefore), "Tarn host link up"), 0u);
}

} // namespace
} // namespace uitest
