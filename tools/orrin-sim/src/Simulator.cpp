/*
 * Implements the Simulator front: Impl owns the options, store, gate, epoch source, capture hub
 * and the three services. Start validates the options, reopens the gate and hub, and builds a gRPC
 * server on the configured or previously bound port. Stop closes the gate and hub before shutting
 * the server down, so that blocked handlers return. Execute turns console commands into the same
 * calls tests make directly. Impl's mutex guards only the server, port and quit flag, since the
 * store, gate and hub lock themselves.
 */
#include "orrinsim/Simulator.h"

#include "CaptureHub.h"
#include "EpochSource.h"
#include "Operations.h"
#include "Scene.h"
#include "Services.h"

#include <grpcpp/grpcpp.h>

#include <cmath>
#include <iostream>
#include <sstream>

namespace orrinsim {

namespace {

// Copies only the options the capture hub uses.
CaptureHub::Settings HubSettings(const Options& options) {
    CaptureHub::Settings settings;
    settings.rateHz = options.rateHz;
    settings.stopAfter = options.stopAfter;
    settings.heartbeatPeriod = options.heartbeatPeriod;
    settings.onEpochWrite = options.onEpochWrite;
    settings.log = options.log;
    return settings;
}

// Strips spaces, tabs, CR and LF from both ends, so "  stop\r\n" gives "stop" and an all-blank
// text gives an empty string.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

struct Simulator::Impl {
    // Members are built in declaration order, not in the order listed here. Each later member
    // reads options or an earlier member, so the field order below must be kept. The gate's log
    // lambda captures this, and Log reads only options, which is already built.
    explicit Impl(Options o)
        : options(std::move(o)), gate(options.fail, [this](const std::string& line) { Log(line); }),
          source(options.epochs, options.seed, options.epochTargets, options.epochLumidots),
          hub(source, HubSettings(options)), projectService(store, gate, options.seed),
          bundleService(store, gate), captureService(source, hub, gate, updateGui) {
        // A project given in the options wins; otherwise the same seed always generates the same
        // project.
        store.project = options.project ? *options.project : GenerateProject(options.seed);
    }

    // Falls back to stderr with a prefix when no log callback was given.
    void Log(const std::string& line) const {
        if (options.log)
            options.log(line);
        else
            std::cerr << "orrin-sim: " << line << std::endl;
    }

    // A reason when the options cannot work, else empty.
    std::string Check() const {
        // Unknown failing names are rejected here, because the gate's constructor drops them
        // silently.
        for (const auto& name : options.fail)
            if (!CanonicalOperation(name))
                return "unknown operation \"" + name + "\" (see --help for the names)";
        // The test !(x >= 0.0) also rejects NaN, since every comparison with NaN is false, and
        // isinf rejects +infinity.
        if (!(options.rateHz >= 0.0) || std::isinf(options.rateHz))
            return "the rate must be a number of epochs per second, 0 or more";
        if (options.port > 65535)
            return "the port must lie in 0..65535";
        return {};
    }

    Options options;
    ProjectStore store;
    OperationGate gate;
    EpochSource source;
    CaptureHub hub;
    std::atomic<bool> updateGui{false};
    ProjectServiceImpl projectService;
    BundleServiceImpl bundleService;
    CaptureServiceImpl captureService;

    mutable std::mutex mutex;
    std::unique_ptr<grpc::Server> server;
    unsigned port = 0;
    bool quit = false;
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start(std::string* error) {
    std::lock_guard lock(impl_->mutex);
    // Already running: returns true without checking the options again.
    if (impl_->server)
        return true;
    if (const auto problem = impl_->Check(); !problem.empty()) {
        if (error)
            *error = problem;
        return false;
    }
    // Undoes the Close from an earlier Stop; a closed gate would refuse every call.
    impl_->gate.Open();
    impl_->hub.Open();

    // After the first start, port holds the bound port. So if options.port is 0 and the first
    // Start binds 50123, a restart after Stop asks for 50123 again.
    const unsigned wantedPort = impl_->port != 0 ? impl_->port : impl_->options.port;
    const std::string address = impl_->options.host + ":" + std::to_string(wantedPort);
    // gRPC writes the bound port here, or leaves 0 when binding failed.
    int selected = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &selected);
    // A second simulator on a port in use must fail, not share the port.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // 256 << 20 is 268435456 bytes, the largest message the server accepts.
    builder.SetMaxReceiveMessageSize(256 << 20);
    builder.RegisterService(&impl_->projectService);
    builder.RegisterService(&impl_->bundleService);
    builder.RegisterService(&impl_->captureService);
    auto server = builder.BuildAndStart();
    // BuildAndStart can return a running server even though the port failed to bind; selected == 0
    // catches that case, and the server is shut down.
    if (!server || selected == 0) {
        if (server)
            server->Shutdown();
        if (error)
            *error = "cannot listen on " + address;
        return false;
    }
    impl_->server = std::move(server);
    impl_->port = static_cast<unsigned>(selected);
    impl_->Log("listening on " + impl_->options.host + ":" + std::to_string(impl_->port));
    return true;
}

void Simulator::Stop() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->server)
        return;
    // Release what holds handlers (stalls, event streams) so that the shutdown is prompt.
    impl_->gate.Close();
    impl_->hub.Close();
    // Handlers still running after one second are cancelled; Wait then returns once they have all
    // finished.
    impl_->server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
    impl_->server->Wait();
    impl_->server.reset();
    impl_->Log("stopped");
}

bool Simulator::Running() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->server != nullptr;
}

unsigned Simulator::Port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}

std::string Simulator::Address() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->options.host + ":" + std::to_string(impl_->port);
}

// These go straight to the hub, bypassing the gate, so they are neither counted nor stalled.
bool Simulator::StartContinuous() {
    return impl_->hub.Start().ok;
}
bool Simulator::StopContinuous() {
    return impl_->hub.Stop().ok;
}
bool Simulator::ContinuousRunning() const {
    return impl_->hub.Running();
}

bool Simulator::Execute(const std::string& commandLine, std::string* reply) {
    const std::string command = Trimmed(commandLine);
    std::string answer;
    bool ok = true;
    // Blank lines and # comments do nothing and succeed with an empty answer.
    if (command.empty() || command.front() == '#') {
    } else if (command == "start") {
        ok = StartContinuous();
        answer = ok ? "continuous capture running" : "continuous capture did not start";
    } else if (command == "stop") {
        ok = StopContinuous();
        // The answer is the same whether or not the hub's Stop reported ok; only the return value
        // tells.
        answer = "continuous capture stopped";
    } else if (command == "status") {
        std::ostringstream out;
        out << "continuous capture " << (ContinuousRunning() ? "running" : "stopped") << ", " << Subscribers()
            << " subscriber(s), " << EpochsStreamed() << " epoch(s) streamed, project \"" << Project().label()
            << "\"";
        answer = out.str();
    } else if (command.rfind("stall ", 0) == 0 || command.rfind("release ", 0) == 0) {
        // Only stall and release reach this branch, and only "stall" begins with 's'.
        const bool stall = command.front() == 's';
        // Takes everything after the first space, trimmed, so "stall   trigger " gives "trigger";
        // an empty operation fails the name lookup.
        const std::string operation = Trimmed(command.substr(command.find(' ')));
        ok = stall ? Stall(operation) : Release(operation);
        answer = !ok ? "unknown operation \"" + operation + "\" (see --help for the names)"
                     : operation + (stall ? " stalls from now on" : " answers again");
    } else if (command == "quit") {
        std::lock_guard lock(impl_->mutex);
        // Only sets the flag that QuitRequested reports; the server keeps running.
        impl_->quit = true;
    } else {
        ok = false;
        answer = "unknown command \"" + command + "\" (start, stop, status, stall OP, release OP, quit)";
    }
    if (reply)
        *reply = answer;
    return ok;
}

bool Simulator::QuitRequested() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->quit;
}

// Resolves names as the options do, so any accepted spelling works; returns false for an unknown
// name.
bool Simulator::SetFailing(const std::string& operation, bool failing) {
    const auto canonical = CanonicalOperation(operation);
    if (!canonical)
        return false;
    impl_->gate.SetFailing(*canonical, failing);
    return true;
}

bool Simulator::Stall(const std::string& operation) {
    const auto canonical = CanonicalOperation(operation);
    if (!canonical)
        return false;
    impl_->gate.SetStalled(*canonical, true);
    return true;
}

bool Simulator::Release(const std::string& operation) {
    const auto canonical = CanonicalOperation(operation);
    if (!canonical)
        return false;
    impl_->gate.SetStalled(*canonical, false);
    return true;
}

// Counts calls currently held in a stall, not operations marked as stalled.
std::size_t Simulator::Stalled() const {
    return impl_->gate.Waiting();
}

bool Simulator::WaitForStalled(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->gate.WaitForWaiting(count, timeout);
}

std::size_t Simulator::Subscribers() const {
    return impl_->hub.Subscribers();
}

bool Simulator::WaitForSubscribers(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->hub.WaitForSubscribers(count, timeout);
}

bool Simulator::UpdateGui() const {
    return impl_->updateGui.load();
}

std::map<std::string, std::size_t> Simulator::Calls() const {
    return impl_->gate.Calls();
}

std::uint64_t Simulator::EpochsStreamed() const {
    return impl_->hub.EpochsStreamed();
}

// Returns a copy taken under the store's lock.
lyraproto::PhotogrammetryProject Simulator::Project() const {
    std::lock_guard lock(impl_->store.mutex);
    return impl_->store.project;
}

} // namespace orrinsim
