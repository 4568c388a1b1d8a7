/*
 * Builds the bridge's four shared objects lazily, each once, on its first request, and hands out
 * shared handles to them. Each controller is given a raw pointer to what it depends on. Its custom
 * deleter captures a handle to that object, so the dependency outlives the controller. WireEpochs
 * ties the photogrammetry controller's epochs to the forwarding controller. Release drops the
 * composition's own handles in dependency order.
 */
#include "BridgeComposition.h"

BridgeComposition::BridgeComposition(TarnInstrument* instrument, lyra::OrrinServiceOptions options)
    : instrument_(instrument), options_(options) {}

BridgeComposition::~BridgeComposition() {
    Release();
}

std::shared_ptr<TarnDataSettings> BridgeComposition::DataSettings() {
    if (!settings_)
        settings_ = std::make_shared<TarnDataSettings>();
    return settings_;
}

std::shared_ptr<TarnInstrumentController> BridgeComposition::ForwardingController() {
    if (!forwarding_) {
        // The controller keeps the record alive as long as it lives.
        auto settings = DataSettings();
        // The lambda deleter owns a copy of the settings handle, so the record is freed only after
        // the controller that points at it.
        forwarding_ = std::shared_ptr<TarnInstrumentController>(
            new TarnInstrumentController(instrument_, settings.get()),
            [settings](TarnInstrumentController* controller) { delete controller; });
    }
    return forwarding_;
}

std::shared_ptr<lyra::OrrinService> BridgeComposition::Service() {
    if (!service_)
        service_ = std::make_shared<lyra::OrrinService>(options_);
    return service_;
}

std::shared_ptr<OrrinController> BridgeComposition::PhotogrammetryController() {
    if (!orrin_) {
        auto service = Service();
        // The controller holds the service non-owning; its handle here keeps the service alive
        // until the controller is gone, so the controller never outlives what it subscribed to.
        orrin_ =
            std::shared_ptr<OrrinController>(new OrrinController(service.get()),
                                             [service](OrrinController* controller) { delete controller; });
    }
    return orrin_;
}

void BridgeComposition::WireEpochs(std::shared_ptr<EpochRecorder> recorder,
                                   std::function<void(std::chrono::steady_clock::duration)> timed) {
    // The callback holds its own forwarding handle and replaces any earlier callback. Calling
    // ForwardingController here also creates that controller if it did not exist.
    PhotogrammetryController()->epochCallback =
        [forwarding = ForwardingController(), recorder = std::move(recorder),
         timed = std::move(timed)](const lyraproto::TriggerEpoch* epoch) {
            // The clock starts before recording, so `timed` covers both the recording and the
            // forwarding.
            const auto start = std::chrono::steady_clock::now();
            if (recorder)
                recorder->Record(*epoch);
            forwarding->OnTriggerEpoch(*epoch);
            if (timed)
                timed(std::chrono::steady_clock::now() - start);
        };
}

void BridgeComposition::Release() {
    // After Release, each getter builds a fresh object on its next call.
    orrin_.reset();
    forwarding_.reset();
    service_.reset();
    settings_.reset();
}
