/*
 * Listens on a loopback port the system picks and, on an acceptor thread, gives each accepted
 * client a thread of its own. That thread waits out the hold, connects to the target port and
 * copies bytes both ways. One mutex guards the cut flag, the generation counter, the count of
 * active relays and the thread list. Each relay keeps the generation it was accepted under and
 * stops once Current reports that a cut advanced it or the destructor set stopping_. Cut waits on
 * idle_ until every relay has closed its sockets.
 */
#include "TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orrintest {

namespace {

using namespace std::chrono_literals;

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

} // namespace

TcpRelay::TcpRelay(unsigned short target, std::chrono::milliseconds hold) : target_(target), hold_(hold) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port; getsockname below reads it back into port_.
    sockaddr_in addr = Loopback(0);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0) {
        ::close(listen_);
        throw std::runtime_error("the relay cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts only after the socket listens and port_ is set.
    acceptor_ = std::thread([this] { Accept(); });
}

TcpRelay::~TcpRelay() {
    // Shutting down the listening socket makes the blocked accept fail, which ends Accept.
    // stopping_ makes each relay's Current false, so its loops end within one 20 ms poll.
    stopping_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    acceptor_.join();
    for (auto& t : relays_) // the acceptor, the only one to add, has ended
        t.join();
}

void TcpRelay::Cut() {
    std::unique_lock lock(mutex_);
    cut_ = true;
    // Relays accepted before this point hold the old generation and see Current turn false at
    // their next check.
    ++generation_;
    // The wait releases the mutex; each Relay decrements active_ and notifies while holding it.
    idle_.wait(lock, [&] { return active_ == 0; });
}

void TcpRelay::Heal() {
    std::lock_guard lock(mutex_);
    cut_ = false;
}

bool TcpRelay::Current(unsigned generation) const {
    std::lock_guard lock(mutex_);
    return generation == generation_ && !stopping_;
}

void TcpRelay::Accept() {
    for (;;) {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0)
            return;
        std::lock_guard lock(mutex_);
        // While cut, a new client is closed before any relay starts, so it never counts in
        // active_.
        if (cut_) {
            ::close(client);
            continue;
        }
        // This is counted under the lock Cut takes, so Cut's wait includes this relay.
        ++active_;
        relays_.emplace_back([this, client, generation = generation_] { Relay(client, generation); });
    }
}

bool TcpRelay::SendAll(int fd, const char* data, std::size_t size, unsigned generation) const {
    // A peer that does not read must not hold a cut up: wait for room a little at a time.
    while (size > 0) {
        pollfd out{fd, POLLOUT, 0};
        // The 20 ms bound on each poll keeps a peer that does not read from delaying a cut or the
        // destructor any longer.
        if (!Current(generation) || ::poll(&out, 1, 20) < 0)
            return false;
        if ((out.revents & POLLOUT) == 0)
            continue;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps a partial
        // send from blocking.
        const auto n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void TcpRelay::Relay(int client, unsigned generation) {
    // The hold only delays the connect to the target, and it ends early once the generation is
    // stale.
    const auto until = std::chrono::steady_clock::now() + hold_;
    while (Current(generation) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(target_);
    if (Current(generation) && ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        bool open = true;
        while (open && Current(generation)) {
            if (::poll(fds, 2, 20) < 0)
                break;
            for (int i = 0; i < 2 && open; ++i) {
                if (fds[i].revents == 0)
                    continue;
                const auto n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // A recv of 0 (the peer closed), an error, or a failed forward ends the relay in
                // both directions.
                open = n > 0 && SendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), generation);
            }
        }
    }
    ::close(server);
    ::close(client);
    // The decrement comes after both sockets are closed, so Cut returns only once they are.
    std::lock_guard lock(mutex_);
    --active_;
    idle_.notify_all();
}

} // namespace orrintest
