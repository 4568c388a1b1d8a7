/*
 * Builds the bridge's dialog stack for UI tests: host simulator, photogrammetry simulator,
 * settings files, messenger, instrument, composition, dialog and keys, in that order. Stop removes
 * these objects in the reverse order. Start and Stop share the members, and Stop tolerates unset
 * ones, so it also runs after a Start that was cut short.
 */
#include "BridgeDialogFixture.h"

#include "ModalAnswer.h"

#include "LedButton.h"
#include "SettingsStore.h"

namespace uitest {

void BridgeDialogFixture::Start(const FixtureOptions& options) {
    testsupport::EnsureApplication();
    tarnhostsim::Options hostOptions;
    hostOptions.announce = false;
    hostOptions.log = [](const std::string&) {};
    host_ = std::make_unique<tarnhostsim::HostSimulator>(hostOptions);
    std::string error;
    // A failed ASSERT returns only from Start and leaves the later members unset; the Stop in
    // TearDown handles that.
    ASSERT_TRUE(host_->Start(&error)) << error;

    orrinsim::Options orrinOptions;
    orrinOptions.rateHz = options.orrinRateHz;
    orrinOptions.log = [](const std::string&) {};
    orrin_ = std::make_unique<orrinsim::Simulator>(orrinOptions);
    ASSERT_TRUE(orrin_->Start(&error)) << error;
    const unsigned orrinPort = orrin_->Port();
    // The simulator is started even when it is not wanted, only to get a real port for the saved
    // settings.
    if (!options.startOrrin)
        orrin_->Stop(); // its port stays known and closed

    OrrinServerSettings server;
    server.port = static_cast<std::uint16_t>(orrinPort);
    ASSERT_TRUE(SaveServerSettings(GetServerSettingsPath(), server, &error)) << error;
    if (options.dataFile) {
        ASSERT_TRUE(SaveDataSettings(GetDataSettingsPath(), *options.dataFile, &error)) << error;
    }

    messenger_ = new TarnMessenger;
    instrument_ = std::make_unique<TarnInstrument>(*messenger_);
    lyra::OrrinServiceOptions serviceOptions;
    serviceOptions.maxReconnectDelay = 500ms;
    if (options.triggerDeadline.count() > 0)
        serviceOptions.triggerDeadline = options.triggerDeadline;
    composition_ = std::make_unique<BridgeComposition>(instrument_.get(), serviceOptions);
    composition_->WireEpochs();
    dialog_ = std::make_unique<ui::COrrinTarnInstrumentDlg>(
        ui::PageContext{*composition_->PhotogrammetryController(), *composition_->ForwardingController()});
    messenger_->SetNamesReceiver(dialog_.get());
    keys_ = std::make_unique<ui::ApplicationKeys>();
    keys_->SetMainWindow(dialog_.get());

    const std::string socket =
        "--tarn=" + (options.tarnAddress.empty() ? host_->Address() : options.tarnAddress);
    // The host address goes through the socket's own command-line parsing, just as it would from
    // the program's argv.
    const char* argv[] = {"ui_tests", socket.c_str()};
    instrument_->GetAutoSock()->ParseCommandLine(2, argv);
    if (options.logOn) {
        ASSERT_TRUE(dialog_->ConnectToTarn());
    }
    if (!options.show)
        return;
    dialog_->show();
    if (options.startOrrin) {
        ASSERT_TRUE(Until([&] { return dialog_->OrrinLed()->State() == 1; }))
            << "the photogrammetry connection never came up";
    }
}

void BridgeDialogFixture::DestroyDialog() {
    // Unhooked first, so the messenger is left with no pointer to the destroyed dialog.
    if (messenger_ != nullptr)
        messenger_->SetNamesReceiver(nullptr);
    keys_.reset();
    dialog_.reset();
}

void BridgeDialogFixture::Stop() {
    testsupport::CancelModalWatches();
    DestroyDialog();
    // Release runs before the composition is destroyed. The instrument is destroyed after it,
    // because the composition was built on it.
    if (composition_)
        composition_->Release();
    composition_.reset();
    instrument_.reset();
    messenger_ = nullptr;
    if (orrin_)
        orrin_->Stop();
    orrin_.reset();
    if (host_)
        host_->Stop();
    host_.reset();
    testsupport::ConsumeQuitRequest();
}

void BridgeDialogFixture::TearDown() {
    Stop();
}

bool BridgeDialogFixture::WaitForReceived(const std::string& type, std::size_t count, int timeoutMs) {
    // Compares totals received since Start, so `count` includes frames from earlier steps.
    return Until([&] { return host_->Received(type).size() >= count; }, timeoutMs);
}

void BridgeDialogFixture::HostCommandHandled(const std::string& command) {
    std::string error;
    ASSERT_TRUE(host_->Execute(command, &error)) << error;
    // The count is taken after the command and before the op-check; if it was 3, the wait ends on
    // the 4th answer.
    const std::size_t answered = host_->Received("ProcessCompleted").size();
    ASSERT_TRUE(host_->Execute("opcheck sync", &error)) << error;
    ASSERT_TRUE(Until([&] { return host_->Received("ProcessCompleted").size() > answered; }))
        << "the program never answered the host";
}

std::size_t BridgeDialogFixture::OrrinCalls(const std::string& operation) const {
    // An operation that was never called is reported as 0.
    const auto calls = orrin_->Calls();
    const auto it = calls.find(operation);
    return it == calls.end() ? 0 : it->second;
}

} // namespace uitest
