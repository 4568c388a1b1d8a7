/*
 * Keeps each connection's next-heartbeat time and a mutex-guarded on/off switch. The I/O thread
 * calls Schedule at logon, Due to collect the connections whose time has come, Sent or Retry after
 * each attempt, and Timeout to bound how long it may wait before looking again.
 */
#include "Heartbeats.h"

#include "Transport.h"

#include <algorithm>

namespace tarnhostsim {

bool Heartbeats::On() const {
    std::lock_guard lock(mutex_);
    return on_;
}

void Heartbeats::Set(bool on) {
    std::lock_guard lock(mutex_);
    on_ = on;
}

void Heartbeats::Schedule(Connection& connection, Clock::time_point now) const {
    connection.nextHeartbeat = now + period_;
}

std::vector<std::shared_ptr<Connection>>
Heartbeats::Due(const std::vector<std::shared_ptr<Connection>>& connections, Clock::time_point now) {
    const bool on = On();
    // True only on the first Due call after the switch goes from off to on. wasOn_ is read and
    // written without the mutex, so Due must only ever be called from one thread.
    const bool resumed = on && !wasOn_;
    wasOn_ = on;
    std::vector<std::shared_ptr<Connection>> due;
    if (!on)
        return due;
    for (const auto& connection : connections) {
        if (resumed)
            connection->nextHeartbeat = now; // beat at once rather than a period later
        if (connection->loggedOn && !connection->dropped && now >= connection->nextHeartbeat)
            due.push_back(connection);
    }
    return due;
}

void Heartbeats::Sent(Connection& connection, Clock::time_point now) const {
    connection.nextHeartbeat = now + period_;
}

void Heartbeats::Retry(Connection& connection, Clock::time_point now) const {
    connection.nextHeartbeat = now + std::chrono::milliseconds(10);
}

int Heartbeats::Timeout(const std::vector<std::shared_ptr<Connection>>& connections,
                        Clock::time_point now) const {
    if (!On())
        return -1;
    int timeout = -1;
    for (const auto& connection : connections) {
        if (!connection->loggedOn || connection->dropped)
            continue;
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(connection->nextHeartbeat - now).count();
        // The added millisecond covers the truncation of duration_cast. A beat 250.4 ms away gives
        // 251, one already overdue gives 0, and anything more than a minute away is capped at
        // 60000.
        const int ms = static_cast<int>(std::clamp<long long>(wait + 1, 0, 60000));
        // A negative value means no candidate has been seen yet; otherwise the smallest wait
        // across all connections wins.
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    return timeout;
}

} // namespace tarnhostsim
