#pragma once
// The bridge's shared objects, one of each, created on first request: the data settings record,
// the forwarding controller over the SDK instrument, the photogrammetry service and the
// photogrammetry controller over it. Whoever asks gets a shared handle; the composition keeps one
// too.
//
// Teardown releases the photogrammetry controller first (after which the service can no longer
// reach the forwarding), then the forwarding controller, the service and the record, each
// destroyed when its last handle goes. The epoch path holds the forwarding controller itself, so
// no epoch can reach a destroyed one whatever order the other handles go in. The instrument is
// not the composition's: it outlives it.
//
// Threads: created, used and destroyed on the UI thread.

#include "EpochRecorder.h"
#include "OrrinController.h"
#include "OrrinService.h"
#include "SettingsRecords.h"
#include "TarnInstrumentController.h"

#include <chrono>
#include <functional>
#include <memory>

class TarnInstrument;

class BridgeComposition {
public:
    explicit BridgeComposition(TarnInstrument* instrument, lyra::OrrinServiceOptions options = {});
    ~BridgeComposition();
    BridgeComposition(const BridgeComposition&) = delete;
    BridgeComposition& operator=(const BridgeComposition&) = delete;

    std::shared_ptr<TarnDataSettings> DataSettings();
    std::shared_ptr<TarnInstrumentController> ForwardingController();
    std::shared_ptr<lyra::OrrinService> Service();
    std::shared_ptr<OrrinController> PhotogrammetryController();

    // Every epoch of the photogrammetry controller is recorded (with a recorder) and goes to the
    // forwarding controller's OnTriggerEpoch, on the thread that delivers it; `timed`, when given,
    // then learns how long that took.
    void WireEpochs(std::shared_ptr<EpochRecorder> recorder = {},
                    std::function<void(std::chrono::steady_clock::duration)> timed = {});

    // The teardown described above; the destructor runs it too. Idempotent.
    void Release();

private:
    TarnInstrument* instrument_;
    lyra::OrrinServiceOptions options_;
    std::shared_ptr<TarnDataSettings> settings_;
    std::shared_ptr<TarnInstrumentController> forwarding_;
    std::shared_ptr<lyra::OrrinService> service_;
    std::shared_ptr<OrrinController> orrin_;
};
