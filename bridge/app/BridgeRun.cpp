/*
 * Runs the shared start and end of a bridge run. The constructor finds the settings folder, starts
 * the log, and makes the messenger and the SDK instrument. The instrument is held in a file-scope
 * pointer that is never deleted here, and the constructor wraps it in a BridgeComposition. End
 * tears these down in a fixed order and runs once. The free functions load settings at start, save
 * them at end, and bound the final forwarding by a grace period.
 */
#include "BridgeRun.h"

#include "Logging.h"
#include "SettingsStore.h"
#include "TarnInstrumentController.h"
#include "TarnMessenger.h"
#include "VersionText.h"

#include "TarnInstrument.h"

#include <google/protobuf/stubs/common.h>
#include <spdlog/spdlog.h>

#include <future>

#include <system_error>

namespace {

// The instrument and its messenger live until the process ends. Held here, not in the run, so
// that they stay reachable for leak checkers after the run has gone.
TarnInstrument* processInstrument = nullptr;

} // namespace

BridgeRun::BridgeRun(lyra::OrrinServiceOptions orrinOptions) {
    // The folder is found first because logging starts in it, and a problem with either is kept
    // for the front end to report.
    folder_ = GetSettingsFolder(&folderProblem_);
    StartLogging(folder_, LogVersionText(), &logProblem_);
    messenger_ = new TarnMessenger;
    processInstrument = new TarnInstrument(*messenger_);
    composition_ = std::make_unique<BridgeComposition>(processInstrument, orrinOptions);
}

BridgeRun::~BridgeRun() {
    End();
}

TarnInstrument& BridgeRun::Instrument() {
    return *processInstrument;
}

bool BridgeRun::OpenRecorder(const std::filesystem::path& path, std::string* error) {
    // The new recorder replaces recorder_ only once Open succeeds, so a failed open keeps any
    // earlier recorder.
    auto recorder = std::make_shared<EpochRecorder>();
    if (!recorder->Open(path, error))
        return false;
    recorder_ = std::move(recorder);
    spdlog::info("Recording every epoch to {}", path.string());
    return true;
}

void BridgeRun::WireEpochs(std::function<void(std::chrono::steady_clock::duration)> timed) {
    // The current recorder handle is captured at this call, so a recorder opened after wiring is
    // not used by the epoch path.
    composition_->WireEpochs(recorder_, std::move(timed));
}

void BridgeRun::End() {
    if (ended_)
        return;
    ended_ = true;
    // The composition goes before the link is closed, and the recorder is closed after that.
    // Protobuf is shut down last, once nothing that could still decode frames remains.
    if (composition_)
        composition_->Release();
    composition_.reset();
    processInstrument->DisconnectFromTarn();
    if (recorder_)
        recorder_->Close();
    StopLogging();
    google::protobuf::ShutdownProtobufLibrary();
}

void FinishForwarding(TarnInstrument& instrument, const std::function<void()>& finish,
                      std::chrono::milliseconds grace) {
    // With std::launch::async, `finish` runs on its own thread, so the UI thread can enforce the
    // grace period.
    std::future<void> done = std::async(std::launch::async, finish);
    if (done.wait_for(grace) != std::future_status::ready) {
        spdlog::warn("The host has taken nothing for {} ms at the end of the run: its link is closed, and "
                     "what was being sent is lost",
                     grace.count());
        // Closing the link ends the blocked send, which lets `finish` return.
        instrument.DisconnectFromTarn();
    }
    // get still waits for `finish` in either case and rethrows any exception it raised.
    done.get();
}

bool LoadDataSettingsAtStart(TarnInstrumentController& forwarding, std::string* problem) {
    const auto path = GetDataSettingsPath();
    std::string error;
    bool loaded = false;
    // The load runs inside EditSettings, so the shared record is filled under the forwarding
    // controller's lock.
    forwarding.EditSettings([&](TarnDataSettings& s) { loaded = LoadDataSettings(path, s, &error); });
    if (loaded)
        return true;
    std::error_code ec;
    // A problem is reported only when a file existed, so a missing file leaves `problem`
    // untouched.
    if (std::filesystem::exists(path, ec)) {
        spdlog::warn("Data settings unreadable, deleted: {}", error);
        if (problem != nullptr)
            *problem = error;
    }
    // The file is removed whatever state it was in. A missing file is not an error, because the
    // error_code form does not throw.
    std::filesystem::remove(path, ec);
    return false;
}

OrrinServerSettings LoadServerSettingsAtStart(std::string* problem) {
    OrrinServerSettings server;
    const auto path = GetServerSettingsPath();
    std::string error;
    // A failed load is followed by a save of the record as it stands, and `problem` is set only
    // when that save fails too.
    if (!LoadServerSettings(path, server, &error) && !SaveServerSettings(path, server, &error)) {
        spdlog::warn("Server settings cannot be written: {}", error);
        if (problem != nullptr)
            *problem = error;
    }
    return server;
}

bool SaveDataSettingsAtEnd(const TarnInstrumentController& forwarding, std::string* error) {
    std::string reason;
    if (SaveDataSettings(GetDataSettingsPath(), forwarding.ReadSettings(), &reason))
        return true;
    spdlog::error("Failed to write Tarn data settings: {}", reason);
    if (error != nullptr)
        *error = reason;
    return false;
}
