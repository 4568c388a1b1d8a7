#pragma once
// The operator's main dialog on an in-process host simulator and an in-process photogrammetry
// simulator over loopback, put together as the program does: the SDK instrument with the
// bridge's host command handler, the composition, the epoch path, the dialog as the receiver of
// the host's names, the logon before the dialog is shown.

#include "TestApplication.h"
#include "TestEnvironment.h"

#include "ApplicationKeys.h"
#include "BridgeComposition.h"
#include "EpochRecorder.h"
#include "OrrinTarnInstrumentDlg.h"
#include "SettingsRecords.h"
#include "TarnInstrument.h"
#include "TarnMessenger.h"
#include "orrinsim/Simulator.h"
#include "tarnhostsim/HostSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace uitest {

using namespace std::chrono_literals;

struct FixtureOptions {
    bool startOrrin = true;    // the photogrammetry simulator runs
    bool logOn = true;         // the program's logon before the dialog is shown
    bool show = true;          // shown, and waited for the photogrammetry connection when it runs
    double orrinRateHz = 20.0; // continuous capture
    std::optional<TarnDataSettings> dataFile;     // written as the data settings file before the start
    std::chrono::milliseconds triggerDeadline{0}; // a trigger call's deadline; 0: the service's own
    std::string tarnAddress;                      // the host's socket; empty: the host simulator's
};

class BridgeDialogFixture : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }
    void TearDown() override;

    // Builds everything; SetUp calls it with the defaults, a test that wants others calls
    // TearDown-free Restart.
    void Start(const FixtureOptions& options);
    void Restart(const FixtureOptions& options) {
        Stop();
        Start(options);
    }
    // Destroys the dialog (its end of run) and the rest, in the program's order.
    void Stop();
    // Destroys only the dialog, as the program's teardown does first.
    void DestroyDialog();

    ui::COrrinTarnInstrumentDlg& Dialog() { return *dialog_; }
    tarnhostsim::HostSimulator& Host() { return *host_; }
    orrinsim::Simulator& Orrin() { return *orrin_; }
    BridgeComposition& Composition() { return *composition_; }
    TarnInstrumentController& Forwarding() { return *composition_->ForwardingController(); }
    lyra::OrrinService& Service() { return *composition_->Service(); }
    const testsupport::ScopedTestEnvironment& Env() const { return env_; }

    // Received frames of one packet type.
    std::size_t ReceivedCount(const std::string& type) const { return host_->Received(type).size(); }
    // Waits (dispatching events) until the host has received `count` frames of `type`.
    bool WaitForReceived(const std::string& type, std::size_t count, int timeoutMs = 20000);
    // Waits (dispatching events) for a condition.
    template <typename Predicate>
    bool Until(Predicate done, int timeoutMs = 20000) {
        return testsupport::ProcessEventsUntil(done, timeoutMs);
    }
    std::size_t OrrinCalls(const std::string& operation) const;
    // Runs a host command and waits until the program has handled it: an op-check sent after it
    // is answered only once everything before it went through the program's UI thread.
    void HostCommandHandled(const std::string& command);

private:
    testsupport::ScopedTestEnvironment env_;
    std::unique_ptr<tarnhostsim::HostSimulator> host_;
    std::unique_ptr<orrinsim::Simulator> orrin_;
    TarnMessenger* messenger_ = nullptr;
    std::unique_ptr<TarnInstrument> instrument_;
    std::unique_ptr<BridgeComposition> composition_;
    std::unique_ptr<ui::COrrinTarnInstrumentDlg> dialog_;
    std::unique_ptr<ui::ApplicationKeys> keys_;
};

} // namespace uitest
