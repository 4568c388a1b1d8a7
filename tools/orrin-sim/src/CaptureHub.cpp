/*
 * Implements the hub. Each Serve call registers a Subscriber with its own queue and writes that
 * queue out on its gRPC thread. A capture thread started by Start runs Run, which pulls events
 * from the EpochSource and fans them out through Publish. The queues, flags and run and session
 * counters are guarded by mutex_. The one condition variable changed_ wakes the writers, the
 * capture thread and the waiting queries alike. control_ serialises Start and Stop, so a finished
 * capture thread is joined before thread_ is reassigned.
 */
#include "CaptureHub.h"

#include <iostream>
#include <random>

namespace orrinsim {

namespace {

// Events a subscriber may have waiting before the capture waits for it, and how long it waits
// before the subscriber is dropped.
constexpr std::size_t kQueueLimit = 64;
constexpr std::chrono::seconds kSlowSubscriberGrace{5};

// A session number that a server starting afresh is most unlikely to repeat; never 0.
std::uint64_t NewSession() {
    std::random_device device;
    // Two draws fill the high and low halves of the 64-bit number; the first is widened before the
    // shift so it is not lost.
    const std::uint64_t session = (std::uint64_t{device()} << 32) | device();
    return session != 0 ? session : 1;
}

} // namespace

CaptureHub::CaptureHub(EpochSource& source, Settings settings)
    : source_(source), settings_(std::move(settings)), session_(NewSession()) {}

CaptureHub::~CaptureHub() {
    Close();
}

void CaptureHub::Log(const std::string& line) const {
    if (settings_.log)
        settings_.log(line);
    else
        std::cerr << "orrin-sim: " << line << std::endl;
}

grpc::Status CaptureHub::Serve(grpc::ServerContext* context,
                               grpc::ServerWriter<orrinclient::CaptureEvent>* writer) {
    // The list entry and this call share the Subscriber, so Publish can mark it dropped while this
    // loop still reads it, and the removal below finds it by pointer.
    auto self = std::make_shared<Subscriber>();
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is stopping");
        // The hello is queued under the same lock that registers the subscriber, so no epoch can
        // precede it and its running flag and run number match the moment of joining.
        auto hello = std::make_shared<orrinclient::CaptureEvent>();
        hello->mutable_hello()->set_server_name("orrin-sim");
        hello->mutable_hello()->set_continuous_running(running_);
        hello->mutable_hello()->set_run(runs_);
        hello->mutable_hello()->set_session(session_);
        self->queue.push_back(std::move(hello));
        subscribers_.push_back(self);
        count = subscribers_.size();
        changed_.notify_all();
    }
    Log("subscriber " + context->peer() + " joined (" + std::to_string(count) + " now)");

    // Built once and reused; Event points to const, so each heartbeat costs only a reference
    // count.
    const auto heartbeat = [] {
        auto event = std::make_shared<orrinclient::CaptureEvent>();
        event->mutable_heartbeat();
        return Event(std::move(event));
    }();
    grpc::Status status = grpc::Status::OK;
    for (;;) {
        Event event;
        {
            std::unique_lock lock(mutex_);
            // Waits at most heartbeatPeriod; with the default 500 ms, an idle stream writes a
            // heartbeat about twice a second.
            changed_.wait_for(lock, settings_.heartbeatPeriod,
                              [&] { return !self->queue.empty() || closed_ || self->dropped; });
            // Closing and dropping are checked before the queue, so events still waiting are
            // discarded in both cases.
            if (closed_) {
                status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is stopping");
                break;
            }
            if (self->dropped) {
                status =
                    grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "the subscriber fell too far behind");
                break;
            }
            // A client that has gone away ends the call with OK.
            if (context->IsCancelled())
                break;
            if (self->queue.empty()) {
                event = heartbeat;
            } else {
                event = std::move(self->queue.front());
                self->queue.pop_front();
                // Wakes Publish if it is waiting for room in this queue.
                changed_.notify_all(); // room for the capture
            }
        }
        const bool isEpoch = event->has_epoch();
        // The callback and Write run without the lock, so a slow network write holds up neither
        // the capture nor the other subscribers.
        if (isEpoch && settings_.onEpochWrite)
            settings_.onEpochWrite(event->epoch());
        if (!writer->Write(*event))
            break;
        // Counted only after a successful write; streamed_ is atomic because every serving thread
        // adds to it.
        if (isEpoch)
            ++streamed_;
    }

    {
        std::lock_guard lock(mutex_);
        subscribers_.remove(self);
        count = subscribers_.size();
        changed_.notify_all();
    }
    Log("subscriber " + context->peer() + " left (" + std::to_string(count) + " now)");
    return status;
}

CaptureHub::RunReply CaptureHub::Start() {
    std::lock_guard control(control_);
    {
        std::lock_guard lock(mutex_);
        // Already running, or closed: reports the current state without starting, so after Close
        // the reply's ok is false.
        if (running_ || closed_)
            return RunReply{running_, runs_, session_};
    }
    // A run that reached stopAfter leaves a finished but joinable thread, which must be joined
    // before thread_ is assigned again.
    if (thread_.joinable()) // a run that ended by itself
        thread_.join();
    RunReply reply{true, 0, 0};
    {
        std::lock_guard lock(mutex_);
        // The flags and the started event are set before the thread exists, and Run publishes only
        // under this lock, so continuous_started is always queued ahead of the run's first epoch.
        running_ = true;
        stopRequested_ = false;
        reply.run = ++runs_;
        reply.session = session_;
        auto started = std::make_shared<orrinclient::CaptureEvent>();
        started->mutable_continuous_started()->set_run(reply.run);
        QueueForAll(started);
    }
    thread_ = std::thread([this, run = reply.run] { Run(run); });
    Log("continuous capture started (run " + std::to_string(reply.run) + ")");
    return reply;
}

CaptureHub::RunReply CaptureHub::Stop() {
    std::lock_guard control(control_);
    {
        std::lock_guard lock(mutex_);
        // Wakes Run from its pacing wait or from Publish's wait for room.
        stopRequested_ = true;
        changed_.notify_all();
    }
    // After the join, continuous_stopped is already queued. With no run going on, this only
    // reports the last run, still with ok true.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    return RunReply{true, runs_, session_};
}

bool CaptureHub::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t CaptureHub::Subscribers() const {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

bool CaptureHub::WaitForSubscribers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return subscribers_.size() >= count; });
}

void CaptureHub::Close() {
    Stop();
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void CaptureHub::Open() {
    std::lock_guard lock(mutex_);
    // Run numbers restart at 1 with a new session only after a Close; Open on a hub that was never
    // closed keeps both.
    if (closed_) { // starting afresh after a Close
        session_ = NewSession();
        runs_ = 0;
    }
    closed_ = false;
}

void CaptureHub::QueueForAll(const Event& event) {
    // No room check, so these control events may take a queue past kQueueLimit.
    for (const auto& s : subscribers_)
        if (!s->dropped)
            s->queue.push_back(event);
    changed_.notify_all();
}

bool CaptureHub::Publish(std::unique_lock<std::mutex>& lock, const Event& event) {
    const auto hasRoom = [&] {
        for (const auto& s : subscribers_)
            if (!s->dropped && s->queue.size() >= kQueueLimit)
                return false;
        return true;
    };
    // Returns false only if 5 s pass with no stop and some queue still full; every subscriber
    // whose queue then holds 64 or more events is dropped, and its Serve ends with
    // RESOURCE_EXHAUSTED.
    if (!changed_.wait_for(lock, kSlowSubscriberGrace,
                           [&] { return stopRequested_ || closed_ || hasRoom(); })) {
        for (const auto& s : subscribers_)
            if (s->queue.size() >= kQueueLimit)
                s->dropped = true;
    }
    // A stop wins even when there is room; nothing is queued.
    if (stopRequested_ || closed_)
        return false;
    for (const auto& s : subscribers_)
        if (!s->dropped)
            s->queue.push_back(event);
    changed_.notify_all();
    return true;
}

void CaptureHub::Run(std::uint64_t run) {
    using Clock = std::chrono::steady_clock;
    // At 10 Hz the period is 100 ms; a rate of 0 means no waiting between epochs.
    const bool paced = settings_.rateHz > 0.0;
    const auto period = paced ? std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(1.0 / settings_.rateHz))
                              : Clock::duration::zero();
    std::uint64_t count = 0;
    // The first epoch goes out at once. If an epoch at 10 Hz is due at 200 ms but is published at
    // 250 ms, the next one is due at 350 ms, not 300 ms.
    auto next = Clock::now();

    std::unique_lock lock(mutex_);
    for (;;) {
        if (paced)
            changed_.wait_until(lock, next, [&] { return stopRequested_ || closed_; });
        if (stopRequested_ || closed_)
            break;
        // The source is read without the lock, so slow generation blocks no subscriber; a stop
        // requested meanwhile is caught by Publish.
        lock.unlock();
        const Event event = source_.NextEvent();
        lock.lock();
        if (!Publish(lock, event))
            break;
        ++count;
        // With stopAfter 3, the loop ends once the third epoch has been queued.
        if (settings_.stopAfter != 0 && count >= settings_.stopAfter)
            break;
        // On the server's own schedule: a late epoch moves the schedule, there is no burst to
        // catch up.
        next = std::max(next + period, Clock::now());
    }
    // running_ is cleared and the stopped event queued under one lock, so a later Start sees the
    // run over and joins this thread.
    running_ = false;
    auto stopped = std::make_shared<orrinclient::CaptureEvent>();
    // Counts epochs queued in this run, not writes per subscriber.
    stopped->mutable_continuous_stopped()->set_epoch_count(count);
    stopped->mutable_continuous_stopped()->set_run(run);
    QueueForAll(stopped);
    lock.unlock();
    Log("continuous capture stopped after " + std::to_string(count) + " epochs");
}

} // namespace orrinsim
