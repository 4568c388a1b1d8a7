#include "HeadlessSession.h"

#include "ForwardingTimes.h"

#include "BridgeRun.h"
#include "ForwardProject.h"
#include "HostNames.h"
#include "StopSignals.h"
#include "TarnMessenger.h"

#include "TarnInstrument.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr int kInstrumentType = 212;
constexpr const char* kInstrumentName = "Orrin";
// How long the host link must have been down before the front end logs on again.
constexpr std::chrono::seconds kRelogonAfter{5};
constexpr const char* kNotLoggedOn = "Tarn is not connected, or you are not logged in to the instrument.";
// The status code of a call that lost its connection or found none (gRPC's UNAVAILABLE).
constexpr int kLinkUnavailable = 14;

void Say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Print(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Names from the host go into the record by the operator interface's adoption rules.
class HeadlessNames : public HostNamesReceiver {
public:
    explicit HeadlessNames(TarnInstrumentController& forwarding) : forwarding_(forwarding) {}
    void NamesFromHost(const std::string& collection, const std::string& group,
                       const std::string& target) override {
        forwarding_.EditSettings([&](TarnDataSettings& s) { AdoptHostNames(s, collection, group, target); });
        spdlog::info("Names from Tarn: collection '{}', group '{}', target '{}'", collection, group, target);
        Say(fmt::format("names from Tarn: collection \"{}\", group \"{}\", target \"{}\"", collection, group,
                        target));
    }

private:
    TarnInstrumentController& forwarding_;
};

class Session {
public:
    explicit Session(const CliOptions& options) : options_(options) {}
    int Run();

private:
    bool Prepare();
    int LogOn();
    int ConnectOrrin();
    // Waits for the photogrammetry link to be up, as long as the connect timeout allows.
    int AwaitOrrin();
    int RunCommand();
    int Trigger();
    int Continuous();
    int Project();
    int Files();
    int File();
    int Worker(bool automeasure);
    int Finish(int status);

    // Dispatches events until `done` holds, the time is up or a stop was requested; true when
    // `done` holds. Reports changes of both links meanwhile.
    template <typename Done>
    bool WaitUntil(Done done, std::chrono::milliseconds timeout);
    void WatchLinks();
    void PrintSummary();

    lyra::IOrrinDataCaptureService& Capture() { return *service_->dataCaptureService(); }
    std::chrono::milliseconds ConnectTimeout() const {
        return std::chrono::milliseconds(static_cast<long long>(options_.connectTimeoutSeconds * 1000.0));
    }

    TarnInstrument& Instrument() { return run_->Instrument(); }

    const CliOptions& options_;
    StopSignals signals_;
    std::unique_ptr<BridgeRun> run_;
    std::shared_ptr<TarnInstrumentController> forwarding_;
    std::shared_ptr<OrrinController> orrin_;
    std::shared_ptr<lyra::OrrinService> service_;
    std::unique_ptr<HeadlessNames> names_;
    std::shared_ptr<ForwardingTimes> times_ = std::make_shared<ForwardingTimes>();
    std::string orrinAddress_;

    std::atomic<bool> orrinUp_{false};
    std::atomic<bool> orrinLost_{false};             // the link went down since this was last cleared
    std::atomic<std::uint64_t> orrinConnections_{0}; // times the link came up
    std::atomic<bool> runEnded_{false}; // the photogrammetry system reported a continuous run's end
    bool tarnUp_ = false;
    bool loggedOn_ = false;  // the first logon succeeded, so a lost link is logged on again
    bool loggingOn_ = false; // a logon runs (its wait dispatches events)
    std::chrono::steady_clock::time_point linkChanged_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastLogon_ = std::chrono::steady_clock::now();
    bool continuousRunning_ = false;
};

template <typename Done>
bool Session::WaitUntil(Done done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (signals_.Requested() || clock.elapsed() >= timeout.count())
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        WatchLinks();
    }
    return true;
}

void Session::WatchLinks() {
    const bool up = Instrument().IsConnectedToTarn();
    const auto now = std::chrono::steady_clock::now();
    if (up != tarnUp_) {
        tarnUp_ = up;
        linkChanged_ = now;
        Say(up ? "Tarn instrument connected" : "Tarn instrument not connected");
        if (up)
            spdlog::info("Tarn host link up");
        else
            spdlog::warn("Tarn host link down: nothing reaches the host until it is back");
    }
    // A host that went away (closed the socket, restarted) does not come back by itself: log on
    // again, as the operator would with "Connect to Tarn instrument". A short heartbeat pause is
    // given time to end first.
    if (!up && loggedOn_ && !loggingOn_ && now - linkChanged_ >= kRelogonAfter &&
        now - lastLogon_ >= kRelogonAfter) {
        loggingOn_ = true;
        lastLogon_ = now;
        spdlog::info("Logging on to Tarn at {} again", options_.tarn);
        if (Instrument().Logon(kInstrumentType, kInstrumentName)) {
            Instrument().SetDistUnit(4);
            Instrument().SignalInterfaceReady();
            spdlog::info("Logged on to Tarn again");
            Say("Logged on to Tarn again");
        }
        lastLogon_ = std::chrono::steady_clock::now();
        loggingOn_ = false;
        WatchLinks();
    }
}

bool Session::Prepare() {
    lyra::OrrinServiceOptions orrinOptions;
    if (options_.deadlineCap) {
        for (auto* deadline :
             {&orrinOptions.triggerDeadline, &orrinOptions.longDeadline, &orrinOptions.callDeadline})
            *deadline = std::min(*deadline, *options_.deadlineCap);
    }
    run_ = std::make_unique<BridgeRun>(orrinOptions);
    if (options_.deadlineCap)
        spdlog::info("Photogrammetry calls end after {} ms at most", options_.deadlineCap->count());
    if (!run_->FolderProblem().empty())
        Say("orrin-tarn: " + run_->FolderProblem() + "; the settings and the log cannot be kept");
    if (!run_->LogProblem().empty())
        Say("orrin-tarn: the log cannot be written: " + run_->LogProblem());

    forwarding_ = run_->Composition().ForwardingController();
    orrin_ = run_->Composition().PhotogrammetryController();
    service_ = run_->Composition().Service();

    if (!options_.recordPath.empty()) {
        std::string error;
        if (!run_->OpenRecorder(options_.recordPath, &error)) {
            Say("orrin-tarn: " + error);
            return false;
        }
    }
    run_->WireEpochs([times = times_](std::chrono::steady_clock::duration took) { times->Add(took); });

    // An unreadable data file is deleted and the run goes on with what could be read; it is
    // written whole at the end.
    std::string problem;
    if (!LoadDataSettingsAtStart(*forwarding_, &problem) && !problem.empty())
        Say("orrin-tarn: the data settings were unreadable and start from their defaults (" + problem + ")");
    names_ = std::make_unique<HeadlessNames>(*forwarding_);
    run_->Messenger().SetNamesReceiver(names_.get());
    return true;
}

int Session::LogOn() {
    const std::string tarnArgument = "--tarn=" + options_.tarn;
    const char* arguments[] = {"orrin-tarn", tarnArgument.c_str()};
    Instrument().GetAutoSock()->ParseCommandLine(2, arguments);
    if (!Instrument().Logon(kInstrumentType, kInstrumentName)) {
        Instrument().SignalInterfaceFailed();
        spdlog::error("Logon to Tarn at {} failed", options_.tarn);
        Say(kNotLoggedOn);
        return kExitHostNotLoggedOn;
    }
    Instrument().SetDistUnit(4); // millimetres
    Instrument().SignalInterfaceReady();
    spdlog::info("Logged on to Tarn at {}", options_.tarn);
    loggedOn_ = true;
    WatchLinks();
    return kExitOk;
}

int Session::ConnectOrrin() {
    OrrinServerSettings server = LoadServerSettingsAtStart();
    if (options_.orrin) {
        server.host_ip = options_.orrin->host;
        server.port = options_.orrin->port;
    }
    orrinAddress_ = fmt::format("{}:{}", server.host_ip, server.port);

    orrin_->statusCallback = [this](bool connected) {
        // Latched, so that a loss is seen also when the link is back before anyone looks.
        if (connected)
            ++orrinConnections_;
        else
            orrinLost_.store(true);
        orrinUp_.store(connected);
        spdlog::info(connected ? "ORRIN is connected" : "ORRIN not connected");
        Say(connected ? "ORRIN is connected" : "ORRIN not connected");
    };
    Capture().continuousStopped.connect([this] { runEnded_.store(true); });
    service_->start(server.host_ip.c_str(), server.port);
    service_->orrinSettingsService()->setUpdateGui(server.update_orrin_gui);

    return AwaitOrrin();
}

int Session::AwaitOrrin() {
    if (!WaitUntil([&] { return orrinUp_.load(); }, ConnectTimeout())) {
        if (signals_.Requested())
            return kExitOk;
        spdlog::error("No photogrammetry system answers at {}", orrinAddress_);
        Say("ORRIN not connected: no photogrammetry system answers at " + orrinAddress_);
        return kExitOrrinUnreachable;
    }
    return kExitOk;
}

int Session::Trigger() {
    // A failed trigger is reported and the next one goes on, as the operator would press Trigger
    // again: at once when the photogrammetry system answered (a failure it reported, a stalled
    // call), once the link is back when the call lost it. The command fails if any trigger did.
    int failed = 0;
    for (int i = 0; i < options_.triggers && !signals_.Requested(); ++i) {
        if (!orrinUp_.load()) {
            if (const int status = AwaitOrrin(); status != kExitOk)
                return status;
            if (signals_.Requested())
                break;
        }
        const std::uint64_t connections = orrinConnections_.load();
        orrinLost_.store(false);
        lyraproto::TriggerEpoch epoch;
        if (!Capture().trigger(&epoch)) {
            const auto failure = service_->lastError();
            spdlog::error("Trigger failed: {}", failure.message);
            Say("Failed to trigger the photogrammetry system: " + failure.message);
            ++failed;
            // The call's connection broke (the server went away during it): the event stream
            // sees the same break, so wait for the link to come back before the next trigger.
            if (orrinLost_.load() || failure.code == kLinkUnavailable)
                WaitUntil([&] { return orrinUp_.load() && orrinConnections_.load() > connections; },
                          ConnectTimeout());
            continue;
        }
        TakeProjectName(*orrin_, *forwarding_);
        if (EpochRecorder* recorder = run_->Recorder())
            recorder->Record(epoch);
        forwarding_->OnTriggerEpoch(epoch);
        // Serve the host link between triggers.
        QCoreApplication::processEvents();
        WatchLinks();
    }
    return failed > 0 ? kExitFailed : kExitOk;
}

int Session::Continuous() {
    TakeProjectName(*orrin_, *forwarding_);
    runEnded_.store(false);
    if (!Capture().startContinuous()) {
        spdlog::error("Continuous capture could not be started: {}", service_->lastError().message);
        Say("Failed to start continuous capture: " + service_->lastError().message);
        return kExitFailed;
    }
    continuousRunning_ = true;
    spdlog::info("Continuous capture started");

    QElapsedTimer clock;
    clock.start();
    const auto total = static_cast<qint64>(options_.seconds * 1000.0);
    qint64 nextReport = 1000;
    std::uint64_t lastEpochs = forwarding_->Tally().epochs;
    bool lostLink = false; // the photogrammetry link broke since the run (re)started
    bool endedByOrrin = false;
    orrinLost_.store(false);
    while (clock.elapsed() < total && !signals_.Requested()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        WatchLinks();
        if (orrinLost_.exchange(false))
            lostLink = true; // also when it is back already
        if (!orrinUp_.load()) {
            lostLink = true;
        } else if (lostLink || runEnded_.exchange(false)) {
            // After a break the server may have lost the run; a run that ended while the link held
            // was ended by the photogrammetry system itself.
            const bool running = Capture().isContinuousRunning();
            if (!running && lostLink) {
                if (Capture().startContinuous()) {
                    spdlog::warn("Continuous capture resumed after the photogrammetry link came back");
                    Say("Continuous capture resumed");
                }
            } else if (!running) {
                endedByOrrin = true;
                break;
            }
            lostLink = false;
        }
        if (clock.elapsed() >= nextReport) {
            const auto tally = forwarding_->Tally();
            Say(fmt::format("continuous: {} s, {} epochs, {} points, {} epochs/s, p99 {:.2f} ms",
                            nextReport / 1000, tally.epochs, tally.points + tally.cloudPoints,
                            tally.epochs - lastEpochs, times_->TakeP99()));
            lastEpochs = tally.epochs;
            nextReport += 1000;
        }
    }
    if (endedByOrrin) {
        continuousRunning_ = false;
        spdlog::info("Continuous capture ended by the photogrammetry system");
        Say("Continuous capture ended by the photogrammetry system");
        return kExitOk;
    }
    if (!Capture().stopContinuous()) {
        spdlog::error("Continuous capture could not be stopped: {}", service_->lastError().message);
        Say("Failed to stop continuous capture: " + service_->lastError().message);
        return kExitFailed;
    }
    continuousRunning_ = false;
    spdlog::info("Continuous capture stopped");
    return kExitOk;
}

int Session::Project() {
    if (!ForwardProject(*orrin_, *forwarding_)) {
        Say("Failed to get the project.");
        return kExitFailed;
    }
    return kExitOk;
}

int Session::Files() {
    std::vector<std::string> files;
    if (!service_->projectService()->getProject3DFiles(files)) {
        Say("Failed to get the project's 3D files: " + service_->lastError().message);
        return kExitFailed;
    }
    for (const std::string& file : files)
        Print(file);
    return kExitOk;
}

int Session::File() {
    if (!ForwardFile(*orrin_, *forwarding_, options_.fileName)) {
        Say(fmt::format("Failed to get the data for 3D File {}.", options_.fileName));
        return kExitFailed;
    }
    return kExitOk;
}

int Session::Worker(bool automeasure) {
    // The long operation runs beside the main thread, which keeps serving the host link.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread worker([&] {
        auto& project = *service_->projectService();
        ok = (automeasure ? project.autoMeasure() : project.runBundle()) &&
             ForwardProject(*orrin_, *forwarding_);
        done.store(true);
    });
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        WatchLinks();
    }
    worker.join();
    if (!ok) {
        Say(automeasure ? "Failed to run AutoMeasure." : "Failed to run Bundle.");
        return kExitFailed;
    }
    return kExitOk;
}

int Session::RunCommand() {
    switch (options_.command) {
    case CliCommand::Trigger:
        return Trigger();
    case CliCommand::Continuous:
        return Continuous();
    case CliCommand::Project:
        return Project();
    case CliCommand::Files:
        return Files();
    case CliCommand::File:
        return File();
    case CliCommand::Automeasure:
        return Worker(true);
    case CliCommand::Bundle:
        return Worker(false);
    }
    return kExitUsage;
}

void Session::PrintSummary() {
    const ForwardingTally t = forwarding_->Tally();
    const TarnDataSettings s = forwarding_->ReadSettings();
    Print("command: " + options_.commandLine);
    Print(fmt::format("epochs: {}", t.epochs));
    Print(fmt::format("station frames: {}", t.stationFrames));
    Print(fmt::format("object frames: {}", t.objectFrames));
    Print(fmt::format("named-point clouds: {}", t.pointClouds));
    Print(fmt::format("named points: {}", t.points));
    Print(fmt::format("point clouds: {}", t.cloudClouds));
    Print(fmt::format("cloud points: {}", t.cloudPoints));
    if (t.skipped > 0)
        Print(fmt::format("frames left out: {}", t.skipped));
    if (t.undeliveredEpochs + t.undeliveredSends > 0) {
        Print(fmt::format("epochs not delivered (host link down): {}", t.undeliveredEpochs));
        Print(fmt::format("sends not delivered (host link down): {}", t.undeliveredSends));
    }
    if (EpochRecorder* recorder = run_->Recorder())
        Print(fmt::format("epochs recorded: {}", recorder->Recorded()));
    Print("collection: " + (s.use_orrin_collection ? s.orrin_project_name : s.collection));
    Print("point group: " + s.pt_group);
    Print("probe label: " + s.probe_label);
}

int Session::Finish(int status) {
    // A capture still running is stopped before anything goes, so that nothing arrives during
    // the teardown and the names saved below are the last ones used.
    if (continuousRunning_ && service_ && Capture().stopContinuous())
        continuousRunning_ = false;
    if (run_)
        run_->Messenger().SetNamesReceiver(nullptr);
    // An epoch whose forwarding began before the capture stopped may still be under way on the
    // client library's thread: it is finished (or cut short when the host has stopped reading), so
    // that the summary and the saved names include it. Then nothing more is sent in this run, and no
    // frame is decoded any more while the message library shuts down below.
    loggedOn_ = false;
    if (run_ && orrin_)
        FinishForwarding(Instrument(), [orrin = orrin_] { orrin->epochCallback = nullptr; });
    if (run_)
        Instrument().DisconnectFromTarn();

    if (forwarding_) {
        if (options_.command != CliCommand::Files)
            PrintSummary();
        std::string error;
        if (!SaveDataSettingsAtEnd(*forwarding_, &error)) {
            Say("Failed to write Tarn data settings. (" + error + ")");
            if (status == kExitOk)
                status = kExitSettingsNotSaved;
        }
    }
    names_.reset();
    forwarding_.reset();
    orrin_.reset();
    service_.reset();
    if (run_)
        run_->End();
    return status;
}

int Session::Run() {
    if (!Prepare())
        return Finish(kExitUsage);
    if (int status = LogOn(); status != kExitOk)
        return Finish(status);
    if (int status = ConnectOrrin(); status != kExitOk || signals_.Requested())
        return Finish(status);
    return Finish(RunCommand());
}

} // namespace

int RunHeadless(const CliOptions& options) {
    Session session(options);
    return session.Run();
}
