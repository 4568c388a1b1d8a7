/*
 * Maps the simulator's operation names to canonical short names and implements the gate that
 * handlers pass. All gate state sits under one mutex: the failing and stalled sets, the
 * per-operation call counts, the number of waiting calls and the closed flag. One condition
 * variable is notified on every change, so stalled calls and test-side waits both wake. Admit runs
 * Enter before Failing, so a call set to fail is still counted and can still be stalled.
 */
#include "Operations.h"

#include "orrinsim/Simulator.h"

#include <algorithm>
#include <cctype>

namespace orrinsim {

namespace {

// Entries are "Service.Operation". The part after the dot is the canonical name used as the gate
// key, so two entries with the same short name would share one key.
const std::vector<std::string>& Table() {
    static const std::vector<std::string> names = {"Project.GetName",
                                                   "Project.GetProject",
                                                   "Project.GetSProject",
                                                   "Project.GetCloud",
                                                   "Project.RemoveCloud",
                                                   "Project.RenameCloud",
                                                   "Project.ImportCloud",
                                                   "Project.ImportScaleBar",
                                                   "Project.SetCloud",
                                                   "Project.OpenTemplate",
                                                   "Project.SaveProject",
                                                   "Project.CloseProject",
                                                   "Project.OpenProject",
                                                   "Project.NewProject",
                                                   "Project.SetImagePath",
                                                   "Project.DeleteAllImages",
                                                   "Project.MModeSetup",
                                                   "Project.AutoMeasure",
                                                   "Project.GetDriverCloudName",
                                                   "Project.SetDriver",
                                                   "Project.SetTrackable",
                                                   "Project.GetProject3DFiles",
                                                   "Project.GetProbeCloudName",
                                                   "Project.GetNextCloudFileName",
                                                   "Project.SetProbeCloud",
                                                   "Project.Add3DPoint",
                                                   "Project.Remove3DPoint",
                                                   "Project.LoadSystemCameras",
                                                   "Bundle.Setup",
                                                   "Bundle.Run",
                                                   "Bundle.GetSummary",
                                                   "Capture.Trigger",
                                                   "Capture.StartContinuous",
                                                   "Capture.StopContinuous",
                                                   "Capture.IsContinuousRunning",
                                                   "Capture.SetUpdateGui",
                                                   "Capture.Subscribe"};
    return names;
}

std::string Lower(std::string s) {
    // Passing each char through unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

std::vector<std::string> OperationNames() {
    return Table();
}

// Matches case-insensitively against either the full or the short name, so "capture.trigger" and
// "TRIGGER" both give "Trigger". Unknown names give nullopt.
std::optional<std::string> CanonicalOperation(const std::string& name) {
    const std::string wanted = Lower(name);
    for (const auto& full : Table()) {
        // For a name without a dot, find returns npos and npos + 1 wraps to 0, so the whole name
        // is taken; every table entry has a dot.
        const std::string shortName = full.substr(full.find('.') + 1);
        if (wanted == Lower(full) || wanted == Lower(shortName))
            return shortName;
    }
    return std::nullopt;
}

OperationGate::OperationGate(const std::set<std::string>& failing,
                             std::function<void(const std::string&)> log)
    : log_(std::move(log)) {
    // Names are stored canonically because Failing compares the exact short name, whatever
    // spelling the options used.
    for (const auto& name : failing)
        if (auto canonical = CanonicalOperation(name))
            failing_.insert(*canonical);
}

bool OperationGate::Enter(const std::string& operation, grpc::ServerContext* context) {
    std::unique_lock lock(mutex_);
    // Counted before the stall check, so stalled, abandoned and refused calls all appear in Calls.
    ++calls_[operation];
    changed_.notify_all();
    // An operation that is not stalled returns at once, false only when the gate is closed.
    if (stalled_.count(operation) == 0)
        return !closed_;
    // Raised before logging and waiting, so WaitForWaiting observers see the stall as soon as it
    // begins.
    ++waiting_;
    changed_.notify_all();
    if (log_) {
        // The mutex is not recursive, so the log callback runs unlocked. This lets it call back
        // into the gate without deadlocking.
        lock.unlock();
        log_(operation + " stalled");
        lock.lock();
    }
    // The caller's deadline cancels the call on the server, which has no wake-up for that: look
    // again every few milliseconds.
    while (stalled_.count(operation) != 0 && !closed_ && !(context != nullptr && context->IsCancelled()))
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    // Decremented on every way out of the wait: released, closed or cancelled.
    --waiting_;
    changed_.notify_all();
    // A released call still returns false if the gate closed or the caller cancelled in the
    // meantime.
    return !closed_ && !(context != nullptr && context->IsCancelled());
}

bool OperationGate::Failing(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    return failing_.count(operation) != 0;
}

grpc::Status OperationGate::Failure(const std::string& operation) {
    // ABORTED keeps simulated failures apart from the CANCELLED status that Admit returns when
    // Enter refuses.
    return grpc::Status(grpc::StatusCode::ABORTED, operation + " failed (simulated failure)");
}

void OperationGate::SetFailing(const std::string& operation, bool failing) {
    std::lock_guard lock(mutex_);
    if (failing)
        failing_.insert(operation);
    else
        failing_.erase(operation);
}

void OperationGate::SetStalled(const std::string& operation, bool stalled) {
    std::lock_guard lock(mutex_);
    if (stalled)
        stalled_.insert(operation);
    else
        stalled_.erase(operation);
    // Wakes held calls so that a release takes effect at once rather than at the next 10 ms poll.
    changed_.notify_all();
}

std::size_t OperationGate::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool OperationGate::WaitForWaiting(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate form ignores spurious wakeups. It returns false when the timeout passes with
    // fewer than count calls waiting; Enter notifies on each entry to and exit from a wait.
    return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
}

std::map<std::string, std::size_t> OperationGate::Calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller reads it without holding the lock.
    return calls_;
}

void OperationGate::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

std::optional<grpc::Status> Admit(OperationGate& gate, const std::string& operation,
                                  grpc::ServerContext* context) {
    // Checked first: a closed gate or a cancelled call reports CANCELLED even when the operation
    // is also set to fail.
    if (!gate.Enter(operation, context))
        return grpc::Status(grpc::StatusCode::CANCELLED, operation + " was abandoned");
    if (gate.Failing(operation))
        return OperationGate::Failure(operation);
    return std::nullopt;
}

void OperationGate::Open() {
    std::lock_guard lock(mutex_);
    // Nothing is notified and the stalled set is kept, so stalls set before a Stop hold again
    // after the next Start.
    closed_ = false;
}

} // namespace orrinsim
