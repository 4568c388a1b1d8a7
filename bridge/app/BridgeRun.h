#pragma once
// The start and the end of a run, shared by both front ends (the operator's program and
// orrin-tarn), so that both keep the same files, the same log and the same order of teardown.
//
// Start: the settings folder, the log with its start line, the host command handler and the SDK
// instrument (both live until the process ends, as the SDK expects of an instrument program),
// and the composition of the shared objects. End: the composition released, the host link closed
// (so that no frame is decoded while the message library shuts down), the epoch record closed,
// the exit line, the log stopped, the message library shut down.
//
// Threads: created, used and ended on the UI thread. The epoch path installed by WireEpochs runs
// on whichever thread delivers an epoch.

#include "BridgeComposition.h"
#include "EpochRecorder.h"
#include "SettingsRecords.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class TarnInstrument;
class TarnMessenger;
class TarnInstrumentController;

class BridgeRun {
public:
    // `orrinOptions` go to the photogrammetry service (its calls' deadlines, for one).
    explicit BridgeRun(lyra::OrrinServiceOptions orrinOptions = {});
    ~BridgeRun(); // runs End() when it has not run
    BridgeRun(const BridgeRun&) = delete;
    BridgeRun& operator=(const BridgeRun&) = delete;

    // The settings folder, and why it or the log cannot be used (empty when they can).
    const std::filesystem::path& Folder() const { return folder_; }
    const std::string& FolderProblem() const { return folderProblem_; }
    const std::string& LogProblem() const { return logProblem_; }

    TarnMessenger& Messenger() { return *messenger_; }
    TarnInstrument& Instrument();
    BridgeComposition& Composition() { return *composition_; }

    // Records every epoch that reaches the epoch path (and whatever a front end hands to
    // Recorder() itself) into `path`, one protobuf-JSON line each. False with a reason when the
    // file cannot be opened.
    bool OpenRecorder(const std::filesystem::path& path, std::string* error);
    // The open recorder; null without OpenRecorder.
    EpochRecorder* Recorder() const { return recorder_.get(); }

    // Every epoch of the photogrammetry controller is recorded (when a recorder is open) and
    // forwarded; `timed`, when given, then learns how long that took.
    void WireEpochs(std::function<void(std::chrono::steady_clock::duration)> timed = {});

    // The end described above. Idempotent.
    void End();

private:
    std::filesystem::path folder_;
    std::string folderProblem_;
    std::string logProblem_;
    TarnMessenger* messenger_ = nullptr; // owned by the instrument
    std::unique_ptr<BridgeComposition> composition_;
    std::shared_ptr<EpochRecorder> recorder_;
    bool ended_ = false;
};

// The end of the forwarding, before the settings are written: `finish` removes the epoch path and
// waits for whatever is still being forwarded, so that the host gets the last epoch whole and the
// saved names include it. A host that has not taken it after `grace` (one that stopped reading)
// has its link closed, which ends the send at once; the log says so. Called on the UI thread;
// `finish` runs on a thread of its own and must not need the UI thread.
void FinishForwarding(TarnInstrument& instrument, const std::function<void()>& finish,
                      std::chrono::milliseconds grace = std::chrono::seconds(2));

// Reads the data settings file into the shared record (under the forwarding controller's lock).
// An unreadable file is deleted and the run goes on with what could be read; `problem` then says
// why (it stays empty when there simply was no file). True when the whole file was read.
bool LoadDataSettingsAtStart(TarnInstrumentController& forwarding, std::string* problem = nullptr);

// The server settings: the defaults, then the file; a file that cannot be read is written with
// the record's values (`problem` says why when even that fails).
OrrinServerSettings LoadServerSettingsAtStart(std::string* problem = nullptr);

// Writes the shared record to the data settings file. False with a reason when it cannot.
bool SaveDataSettingsAtEnd(const TarnInstrumentController& forwarding, std::string* error = nullptr);
