#pragma once
// A loopback TCP relay in front of a server, for faults of the connection that leave the server
// itself running: a server slow to accept (every new connection is held for a while before any
// byte passes) and a cut link (every connection closed, new ones closed at once, until healed).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

namespace orrintest {

class TcpRelay {
public:
    // Relays 127.0.0.1:port() to 127.0.0.1:target; throws when it cannot listen.
    explicit TcpRelay(unsigned short target, std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    unsigned short port() const { return port_; }

    // Closes every relayed connection (returns when they are closed) and closes new ones at once
    // until Heal.
    void Cut();
    void Heal();

private:
    void Accept();
    void Relay(int client, unsigned generation);
    bool Current(unsigned generation) const;
    bool SendAll(int fd, const char* data, std::size_t size, unsigned generation) const;

    const unsigned short target_;
    const std::chrono::milliseconds hold_;
    int listen_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool cut_ = false;
    unsigned generation_ = 0; // advanced by each cut; a connection of an older one closes
    std::size_t active_ = 0;  // connections being relayed
    std::list<std::thread> relays_;
    std::thread acceptor_;
};

} // namespace orrintest
