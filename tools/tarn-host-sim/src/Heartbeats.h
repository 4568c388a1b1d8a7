#pragma once
// When each logged-on instrument is due its next heartbeat, and whether heartbeats are on at all.
// Used by the transport's I/O thread; the switch may be thrown from any thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnhostsim {

struct Connection;

class Heartbeats {
public:
    using Clock = std::chrono::steady_clock;

    explicit Heartbeats(std::chrono::milliseconds period) : period_(period) {}

    bool On() const;
    void Set(bool on);

    // The first beat of a connection that has just logged on is a period away.
    void Schedule(Connection& connection, Clock::time_point now) const;
    // Connections due a beat now (logged on, not dropped). Beats resumed after a pause are due at once.
    std::vector<std::shared_ptr<Connection>> Due(const std::vector<std::shared_ptr<Connection>>& connections,
                                                 Clock::time_point now);
    void Sent(Connection& connection, Clock::time_point now) const;
    // Another writer held the connection: try again shortly.
    void Retry(Connection& connection, Clock::time_point now) const;
    // Milliseconds until the next beat is due; -1 when none is (heartbeats off or nobody logged on).
    int Timeout(const std::vector<std::shared_ptr<Connection>>& connections, Clock::time_point now) const;

private:
    const std::chrono::milliseconds period_;
    mutable std::mutex mutex_; // guards on_ (the switch is thrown by command threads)
    bool on_ = true;
    bool wasOn_ = true; // the I/O thread's view at its last look (I/O thread only)
};

} // namespace tarnhostsim
