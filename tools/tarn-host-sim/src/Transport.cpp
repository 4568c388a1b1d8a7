/*
 * Runs the host end of the TCP link on one I/O thread started by Start. Each pass of Run copies
 * the connection list under mutex_ and sends due heartbeats. It then polls the eventfd, the
 * listening socket and, while reading is on, every connection, and accepts and reads whatever is
 * ready. Other threads write through Send, serialized per connection by writeMutex, and the
 * handler sees each frame before it is written. Changes made from outside write to the eventfd, so
 * poll returns and the next pass sees them.
 */
#include "Transport.h"

#include "host_link.pb.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnhostsim {

namespace {

using Clock = std::chrono::steady_clock;

// One read buffer of 1 MiB for the I/O thread; each recv is further held to the decoder's room.
constexpr std::size_t kReadChunk = 1 << 20;

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string PeerText(const sockaddr_storage& address) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + port;
}

} // namespace

// The socket is closed only here, when the last shared_ptr goes. Drop and Stop just shut it down,
// so a thread still holding the connection never uses a reused fd number.
Connection::~Connection() {
    ::close(fd);
}

// heartbeats_ reads settings_, not the moved-from parameter; this works because settings_ is
// declared first and so is built first.
Transport::Transport(Settings settings, Handler& handler)
    : settings_(std::move(settings)), handler_(handler), heartbeats_(settings_.heartbeatPeriod) {}

Transport::~Transport() {
    Stop();
}

bool Transport::Start(std::string& error) {
    if (!Listen(error))
        return false;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = ErrnoText("eventfd");
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Started last, once both descriptors that Run polls exist.
    ioThread_ = std::thread([this] { Run(); });
    return true;
}

// Setting stopping_ under the lock wakes WaitForLoggedOn waiters, which then return false, and
// makes Run leave. The thread is joined before the taken connections are touched. Each connection
// is marked dropped before its shutdown, so a send failing on it later logs no drop.
void Transport::Stop() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        open.swap(connections_);
        changed_.notify_all();
    }
    Wake();
    if (ioThread_.joinable())
        ioThread_.join();
    for (const auto& connection : open) {
        connection->dropped = true;
        ::shutdown(connection->fd, SHUT_RDWR);
    }
    // Closed only after the join, since Run polls both.
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
}

// A copy whose shared_ptrs keep each connection alive for the caller, even if it is dropped
// meanwhile.
std::vector<std::shared_ptr<Connection>> Transport::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t Transport::LoggedOn() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& c) { return c->loggedOn.load(); }));
}

// The predicate turns true on stop so the wait ends at once, with the result false. Example: count
// 2 with one instrument logged on gives false after `timeout`; count 0 gives true at once.
bool Transport::WaitForLoggedOn(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return stopping_ || static_cast<std::size_t>(
                                std::count_if(connections_.begin(), connections_.end(),
                                              [](const auto& c) { return c->loggedOn.load(); })) >= count;
    }) && !stopping_;
}

// Heartbeats are scheduled on every call, but only the first call flips loggedOn and notifies. The
// notify happens under mutex_, so a waiter between its predicate check and its wait cannot miss
// it.
void Transport::MarkLoggedOn(Connection& connection) {
    heartbeats_.Schedule(connection, Clock::now());
    if (!connection.loggedOn.exchange(true)) {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
}

void Transport::Wake() const {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
        auto n = ::write(wakeFd_, &one, sizeof one);
}

// Only the first call per connection acts and logs. The socket is shut down, not closed, and Wake
// makes Run take a new snapshot without it.
void Transport::Drop(const std::shared_ptr<Connection>& connection, const std::string& why) {
    if (connection->dropped.exchange(true))
        return;
    // Logged first: whoever sees the connection end finds the reason already recorded.
    handler_.OnEvent("instrument " + std::to_string(connection->id) + " (" + connection->peer + ") " + why);
    {
        std::lock_guard lock(mutex_);
        std::erase(connections_, connection);
        changed_.notify_all();
    }
    ::shutdown(connection->fd, SHUT_RDWR);
    Wake();
}

// The deadline covers the whole frame, not each send: every EAGAIN is waited out with poll for the
// milliseconds left. E.g. with a 5000 ms timeout and 4800 ms spent, poll waits at most 200. Under
// 1 ms left truncates to 0 and fails with errno still EAGAIN; MSG_NOSIGNAL turns a closed peer
// into EPIPE rather than SIGPIPE.
bool Transport::WriteAll(const Connection& connection, std::string_view data) const {
    const Clock::time_point deadline = Clock::now() + settings_.writeTimeout;
    while (!data.empty()) {
        const ssize_t n = ::send(connection.fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{connection.fd, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Sends one frame as one write, handed to the handler first (so that an answer of the instrument
// can never reach the journal before the frame it answers). `writeMutex` must be held.
bool Transport::SendLocked(const std::shared_ptr<Connection>& connection, calder::HostFrame frame,
                           std::string& why) {
    // The marker is raised before the handler sees the frame, so the journal has the marker that
    // is written. It is raised even if encoding then fails.
    frame.set_writemarker(++connection->outMarker);
    handler_.OnSending(*connection, frame);
    std::string bytes;
    if (!calder::AppendFrame(frame, bytes)) {
        why = "was not sent a frame too large to encode";
        return false;
    }
    // Cleared so that a failure which sets no errno reads as the timeout.
    errno = 0;
    if (WriteAll(*connection, bytes))
        return true;
    why = errno == 0 || errno == EAGAIN || errno == EWOULDBLOCK
              ? "stopped reading (write timed out)"
              : std::string("write failed: ") + std::strerror(errno);
    return false;
}

// Drop runs after the write lock is released, not while holding it.
bool Transport::Send(const std::shared_ptr<Connection>& connection, const calder::HostFrame& frame) {
    std::string why;
    bool ok = false;
    {
        std::lock_guard lock(connection->writeMutex);
        ok = SendLocked(connection, frame, why);
    }
    if (!ok)
        Drop(connection, why);
    return ok;
}

void Transport::SetReading(bool on) {
    reading_ = on;
    Wake();
}

void Transport::SetHeartbeats(bool on) {
    heartbeats_.Set(on);
    if (!on) {
        // A beat already past its check holds the write lock until it is out.
        for (const auto& connection : Connections())
            std::lock_guard barrier(connection->writeMutex);
    }
    Wake();
}

// EAGAIN or EINTR, such as a connection gone before it was taken, is ignored; other failures are
// logged. TCP_NODELAY sends each small frame at once. Link ids start at 1.
void Transport::Accept() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd =
        ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            handler_.OnEvent(ErrnoText("accept"));
        return;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        connection =
            std::make_shared<Connection>(fd, nextLinkId_++, settings_.maxFrameBytes, PeerText(address));
        connections_.push_back(connection);
        changed_.notify_all();
    }
    handler_.OnEvent("instrument " + std::to_string(connection->id) + " connected from " + connection->peer);
}

void Transport::Read(const std::shared_ptr<Connection>& connection, std::vector<char>& buffer,
                     std::uint64_t serial) {
    // Never more than the decoder can take, so that it holds at most one frame of the limit.
    const std::size_t room = std::clamp<std::size_t>(connection->decoder.Room(), 1, buffer.size());
    // At least 1 byte is asked for: a recv of 0 bytes would return 0 and read as the peer's close.
    const ssize_t n = ::recv(connection->fd, buffer.data(), room, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        Drop(connection, ErrnoText("disconnected (read)"));
        return;
    }
    if (n == 0) {
        Drop(connection,
             connection->decoder.Buffered() ? "disconnected in the middle of a frame" : "disconnected");
        return;
    }
    connection->decoder.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // All frames completed by this read share one serial. The loop ends when the handler or a
    // limit drops the connection, and any status other than needMore and frame counts as oversize.
    while (!connection->dropped) {
        std::string_view payload;
        const calder::FrameDecoder::Status status = connection->decoder.NextPayload(payload);
        if (status == calder::FrameDecoder::Status::needMore)
            break;
        if (status != calder::FrameDecoder::Status::frame) {
            Drop(connection, "sent a frame above the limit of " + std::to_string(settings_.maxFrameBytes) +
                                 " bytes: connection closed");
            break;
        }
        handler_.OnPayload(connection, payload, serial);
    }
    handler_.OnReadEnd();
}

// try_to_lock keeps the I/O thread from waiting behind a sender that may block for up to
// writeTimeout; that connection is retried instead. Once heartbeats are off, the rest of the pass
// gets no beat.
void Transport::Beat(const std::vector<std::shared_ptr<Connection>>& connections) {
    const Clock::time_point now = Clock::now();
    for (const auto& connection : heartbeats_.Due(connections, now)) {
        std::unique_lock writeLock(connection->writeMutex, std::try_to_lock);
        if (!writeLock.owns_lock()) {
            // Another thread is writing to it; the beat follows shortly.
            heartbeats_.Retry(*connection, now);
            continue;
        }
        // Checked under the write lock: "heartbeat off" waits for that lock, so no beat leaves
        // after the command has returned.
        if (!heartbeats_.On())
            return;
        calder::HostFrame beat;
        beat.mutable_heartbeat();
        std::string why;
        const bool ok = SendLocked(connection, beat, why);
        writeLock.unlock();
        if (!ok) {
            Drop(connection, why);
            continue;
        }
        heartbeats_.Sent(*connection, now);
    }
}

// fds has the eventfd at 0, the listening socket at 1 and snapshot[i] at i + 2. reading_ is read
// once per pass so that both loops agree. A poll failure other than EINTR is logged and ends the
// thread.
void Transport::Run() {
    std::vector<char> buffer(kReadChunk);
    std::uint64_t readSerial = 0;
    while (true) {
        std::vector<std::shared_ptr<Connection>> snapshot;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            snapshot = connections_;
        }
        Beat(snapshot);
        const int timeout = heartbeats_.Timeout(snapshot, Clock::now());

        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        // Without reading, the connections stay out of the poll: a closed one would wake it at once.
        const bool reading = reading_;
        if (reading)
            for (const auto& connection : snapshot)
                fds.push_back({connection->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            handler_.OnEvent(ErrnoText("poll"));
            return;
        }
        // Draining resets the counter, so the next poll blocks again.
        if (fds[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN)
            Accept();
        for (std::size_t i = 0; reading && i < snapshot.size(); ++i) {
            if (fds[i + 2].revents && !snapshot[i]->dropped)
                Read(snapshot[i], buffer, ++readSerial);
        }
    }
}

// Only a numeric host is accepted, and only the first address found is bound. With port 0 the
// kernel chooses the port, and getsockname reads the chosen port into port_.
bool Transport::Listen(std::string& error) {
    if (settings_.port > 65535) {
        error = "port " + std::to_string(settings_.port) + " is out of range";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(settings_.port);
    if (const int rc = ::getaddrinfo(settings_.host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error =
            "cannot listen on '" + settings_.host + "': " + gai_strerror(rc) + " (give a numeric address)";
        return false;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = ErrnoText("socket");
        ::freeaddrinfo(found);
        return false;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
        error = ErrnoText("cannot listen on " + settings_.host + ":" + service);
        ::close(fd);
        ::freeaddrinfo(found);
        return false;
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    listenFd_ = fd;
    return true;
}

} // namespace tarnhostsim
