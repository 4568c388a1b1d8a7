// The TCP host link: connect, gathered synchronous sends, and a reader thread that hands decoded
// frames to the activating thread's event loop.
//
// The hand-off goes through a queue of the socket's own, under a standard mutex: the reader moves
// each decoded frame into it and posts a wake-up without payload to a receiver object on the
// activating thread, whose handler takes the frames out under the same mutex. Every frame thus
// changes threads through a lock the race checker sees, never inside the event queue's own
// bookkeeping.

#include "calder/QuickSock.h"

#include "calder/FrameCodec.h"
#include "link/DirectFrames.h"
#include "link/PacketCodec.h"
#include "link/Unicode.h"

#include "host_link.pb.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0 // platforms without it get SO_NOSIGPIPE on the socket instead
#endif

namespace {

// A send that makes no progress for this long means the host stopped reading.
constexpr int kSendTimeoutMs = 30000;
constexpr std::size_t kReadChunk = 64 * 1024;
// Send buffers and the reused frame are given back after a send this large.
constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
// A gathered send writes its frames out in pieces of about this size as they are encoded, so that
// the host decodes one piece while the next is encoded, and the buffer stays small enough to be
// kept between sends.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// Points a cloud send reads from its source at a time.
constexpr std::size_t kCloudBlockPoints = 4096;
// Protobuf encodes and parses frames below 2 GiB only.
constexpr std::size_t kLargestFrame = static_cast<std::size_t>(INT_MAX);
// The reader's wake-ups, the only events a receiver is ever sent.
constexpr auto kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// What the reader thread, the receiver and the socket share. The handlers are set before the
// reader starts and never change. `mutex` is held while a handler runs, so that a destructor on
// another thread waits for a running handler; it is recursive because a handler may destroy the
// socket itself.
struct Delivery {
    std::recursive_mutex mutex;
    bool alive = true; // false once the socket is being destroyed (under `mutex`)
    int depth = 0;     // handlers running on the receiver's thread (under `mutex`)
    QuickSock::FrameHandler onFrame;
    QuickSock::ClosedHandler onClosed;

    // The hand-off from the reader to the receiver, under `queueMutex` (never held while a handler
    // runs, so a handler that closes the socket cannot block the reader it waits for).
    std::mutex queueMutex;
    std::deque<calder::HostFrame> frames;
    bool ended = false;      // the reader has finished: the close follows the last frame
    bool closeTaken = false; // the close has been taken for delivery
    bool wakePosted = false; // a wake-up is queued whose drain has not started yet
};

int ConnectOne(const addrinfo& ai, std::chrono::steady_clock::time_point deadline, std::string& error) {
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) {
        error = ErrnoText(errno);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                error = ready == 0 ? "timed out" : ErrnoText(errno);
                ::close(fd);
                return -1;
            }
            break;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        rc = soError == 0 ? 0 : -1;
        errno = soError;
    }
    if (rc != 0) {
        error = ErrnoText(errno);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    if (ai.ai_family == AF_INET || ai.ai_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#ifdef SO_NOSIGPIPE
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

} // namespace

struct QuickSock::Impl {
    std::mutex lifecycle; // Connect, Activate, Close and destruction, one at a time
    std::mutex send;      // one writer at a time; the descriptor stays open while it is held
    std::mutex fdMutex;   // guards `fd`
    int fd = -1;
    std::atomic<bool> connected{false};
    std::atomic<bool> closing{false}; // the socket is being closed from this side
    std::atomic<std::size_t> maxFrameBytes{kDefaultMaxFrameBytes};
    std::atomic<bool> logonFirst{false};

    std::thread reader;
    std::shared_ptr<Delivery> delivery;
    QObject* receiver = nullptr; // lives on the activating thread

    // Under `send`:
    bool awaitingLogon = false; // connected with logonFirst, and no logon written yet
    std::uint64_t nextMarker = 1;
    calder::HostFrame scratch;
    std::string out;
    std::string collection, group, name; // UTF-8 texts of the send in hand
    std::vector<double> block;           // a block of cloud coordinates

    std::size_t Limit() const { return std::min(maxFrameBytes.load(), kLargestFrame); }
    // Under `send`: whether a measurement may go out now (never ahead of a new link's logon).
    bool SendableLocked() const { return connected && !awaitingLogon; }
    // Opens one of the direct sends (named points, a cloud): the write marker of its run, or
    // nothing when the link takes nothing now (`result` then says so). Under the send mutex.
    std::optional<std::uint64_t> BeginDirectSendLocked(calder::SendResult& result) {
        result.limit = Limit();
        if (!SendableLocked()) {
            result.status = calder::SendStatus::notConnected;
            return std::nullopt;
        }
        return nextMarker++;
    }

    int Descriptor() {
        std::lock_guard lock(fdMutex);
        return fd;
    }

    void CloseLocked();
    void RetireReceiver(bool destroying);
    void ReadLoop(int socket, std::shared_ptr<Delivery> d, QObject* target);
    BOOL WriteLocked(const char* data, std::size_t size);
    BOOL WriteLocked(const std::string& bytes) { return WriteLocked(bytes.data(), bytes.size()); }
    // Writes `out` once it holds a piece; false when the write failed (the connection is closed).
    bool FlushPieceLocked() {
        if (out.size() < kPieceBytes)
            return true;
        const BOOL ok = WriteLocked(out);
        out.clear();
        return ok != FALSE;
    }
    void TrimLocked(bool bigFrame);
};

namespace {

// Runs one handler under the delivery lock, unless the socket is being destroyed. Returns whether
// delivery may go on (a handler may have destroyed the socket).
template <typename Call>
bool RunHandler(Delivery& d, const char* what, Call&& call) {
    std::lock_guard lock(d.mutex);
    if (!d.alive)
        return false;
    ++d.depth;
    try {
        call();
    } catch (const std::exception& e) {
        spdlog::error("host link: the {} handler failed: {}", what, e.what());
    } catch (...) {
        spdlog::error("host link: the {} handler failed", what);
    }
    --d.depth;
    return d.alive;
}

// Lives on the activating thread and delivers what the reader queued, in order.
class Receiver final : public QObject {
public:
    explicit Receiver(std::shared_ptr<Delivery> d) : delivery_(std::move(d)) {}

protected:
    // Only wake-ups are ever posted here, and they carry nothing: the event is not looked at.
    void customEvent(QEvent*) override { Drain(); }

private:
    // Delivers what was queued when the drain started (later frames have their own wake-up), so
    // that a busy reader cannot keep the event loop from its other work. Frames are taken one at a
    // time, so a drain run by a nested event loop inside a handler keeps the order.
    void Drain() {
        Delivery& d = *delivery_;
        std::size_t budget = 0;
        {
            std::lock_guard lock(d.queueMutex);
            d.wakePosted = false;
            budget = d.frames.size() + 1; // the frames and the close after them
        }
        for (; budget > 0; --budget) {
            std::optional<calder::HostFrame> frame;
            {
                std::lock_guard lock(d.queueMutex);
                if (!d.frames.empty()) {
                    frame.emplace(std::move(d.frames.front()));
                    d.frames.pop_front();
                } else if (d.ended && !d.closeTaken) {
                    d.closeTaken = true;
                } else {
                    return;
                }
            }
            if (!frame) {
                RunHandler(d, "close", [&] {
                    if (d.onClosed)
                        d.onClosed();
                });
                return;
            }
            if (!RunHandler(d, "frame", [&] {
                    if (d.onFrame)
                        d.onFrame(*frame);
                }))
                return;
        }
    }

    std::shared_ptr<Delivery> delivery_;
};

// Queues a frame (or, without one, the end of the stream) for the receiver and wakes it once per
// drain.
void HandOver(Delivery& d, QObject* target, calder::HostFrame* frame) {
    bool wake = false;
    {
        std::lock_guard lock(d.queueMutex);
        if (frame != nullptr)
            d.frames.push_back(std::move(*frame));
        else
            d.ended = true;
        wake = !d.wakePosted;
        d.wakePosted = true;
    }
    if (wake)
        QCoreApplication::postEvent(target, new QEvent(kWakeEvent));
}

} // namespace

void QuickSock::Impl::ReadLoop(int socket, std::shared_ptr<Delivery> d, QObject* target) {
    calder::FrameDecoder decoder(maxFrameBytes.load());
    std::vector<char> chunk(kReadChunk);
    std::string reason;
    calder::HostFrame frame;
    bool running = true;
    while (running) {
        const std::size_t want = std::min(chunk.size(), decoder.Room());
        const ssize_t n = ::recv(socket, chunk.data(), want, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = "read failed: " + ErrnoText(errno);
            break;
        }
        if (n == 0) {
            reason = "the host closed the connection";
            break;
        }
        decoder.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        for (auto status = decoder.Next(frame); running && status != calder::FrameDecoder::Status::needMore;
             status = decoder.Next(frame)) {
            if (status == calder::FrameDecoder::Status::frame) {
                HandOver(*d, target, &frame);
            } else {
                reason = status == calder::FrameDecoder::Status::tooLarge
                             ? "protocol error: a frame is longer than the limit of " +
                                   std::to_string(decoder.MaxFrameBytes()) + " bytes"
                             : std::string("protocol error: a frame could not be decoded");
                running = false;
            }
        }
    }
    connected = false;
    ::shutdown(socket, SHUT_RDWR);
    if (closing)
        spdlog::debug("host link: connection closed");
    else
        spdlog::warn("host link: connection closed: {}", reason);
    HandOver(*d, target, nullptr);
}

void QuickSock::Impl::CloseLocked() {
    closing = true;
    connected = false;
    const int socket = Descriptor();
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    if (reader.joinable())
        reader.join();
    std::lock_guard sendLock(send);
    std::lock_guard fdLock(fdMutex);
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void QuickSock::Impl::RetireReceiver(bool destroying) {
    if (receiver == nullptr)
        return;
    // A receiver is deleted on its own thread and never inside one of its own handlers;
    // deleteLater covers both, and the queued callbacks it still holds go with it.
    bool direct = false;
    if (destroying && delivery && receiver->thread() == QThread::currentThread()) {
        std::lock_guard lock(delivery->mutex);
        direct = delivery->depth == 0;
    }
    if (direct)
        delete receiver;
    else
        receiver->deleteLater();
    receiver = nullptr;
}

BOOL QuickSock::Impl::WriteLocked(const char* data, std::size_t size) {
    const int socket = Descriptor();
    if (socket < 0 || !connected)
        return FALSE;
    const char* p = data;
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::send(socket, p, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // A frame cut off mid-way leaves the stream unusable: close it.
            if (error == EAGAIN || error == EWOULDBLOCK)
                spdlog::warn("host link: the host stopped reading; closing the connection");
            else
                spdlog::warn("host link: write failed: {}", ErrnoText(error));
            connected = false;
            ::shutdown(socket, SHUT_RDWR);
            return FALSE;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return TRUE;
}

void QuickSock::Impl::TrimLocked(bool bigFrame) {
    if (out.capacity() > kKeptBytes)
        std::string().swap(out);
    else
        out.clear();
    if (bigFrame)
        scratch.Clear();
}

calder::UncertPointSource::~UncertPointSource() = default;
calder::CloudPointSource::~CloudPointSource() = default;

QuickSock::QuickSock() : impl_(std::make_unique<Impl>()) {}

QuickSock::~QuickSock() {
    // First stop the handlers (waiting for one that runs on another thread), then close.
    std::shared_ptr<Delivery> d;
    {
        std::lock_guard lock(impl_->lifecycle);
        d = impl_->delivery;
    }
    if (d) {
        std::lock_guard deliveryLock(d->mutex);
        d->alive = false;
    }
    std::lock_guard lock(impl_->lifecycle);
    impl_->CloseLocked();
    impl_->RetireReceiver(true);
}

bool QuickSock::Connect(const std::string& host, unsigned port, int timeoutMs) {
    std::lock_guard lock(impl_->lifecycle);
    impl_->CloseLocked();
    if (host.empty() || port == 0 || port > 65535) {
        spdlog::warn("host link: cannot connect to \"{}\" port {}: invalid address", host, port);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        spdlog::warn("host link: cannot resolve \"{}\": {}", host, ::gai_strerror(rc));
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int socket = -1;
    std::string error = "no address";
    for (const addrinfo* ai = found; ai != nullptr && socket < 0; ai = ai->ai_next)
        socket = ConnectOne(*ai, deadline, error);
    ::freeaddrinfo(found);
    if (socket < 0) {
        spdlog::warn("host link: cannot connect to {}:{}: {}", host, port, error);
        return false;
    }
    {
        std::lock_guard sendLock(impl_->send);
        std::lock_guard fdLock(impl_->fdMutex);
        impl_->fd = socket;
        impl_->awaitingLogon = impl_->logonFirst.load();
    }
    impl_->closing = false;
    impl_->connected = true;
    spdlog::info("host link: connected to {}:{}", host, port);
    return true;
}

bool QuickSock::IsConnected() const {
    return impl_->connected;
}

void QuickSock::Close() {
    std::lock_guard lock(impl_->lifecycle);
    impl_->CloseLocked();
}

bool QuickSock::Activate(FrameHandler onFrame, ClosedHandler onClosed) {
    std::lock_guard lock(impl_->lifecycle);
    if (!impl_->connected || impl_->reader.joinable())
        return false;
    impl_->RetireReceiver(false);
    auto d = std::make_shared<Delivery>();
    d->onFrame = std::move(onFrame);
    d->onClosed = std::move(onClosed);
    impl_->delivery = d;
    impl_->receiver = new Receiver(d);
    impl_->reader = std::thread(&Impl::ReadLoop, impl_.get(), impl_->Descriptor(), d, impl_->receiver);
    return true;
}

BOOL QuickSock::SendPacket(CObject& packet) {
    return Send(packet).status == calder::SendStatus::sent ? TRUE : FALSE;
}

calder::SendResult QuickSock::Send(CObject& packet) {
    std::lock_guard lock(impl_->send);
    calder::SendResult result;
    result.limit = impl_->Limit();
    if (!impl_->SendableLocked()) {
        result.status = calder::SendStatus::notConnected;
        return result;
    }
    if (!calder::codec::EncodePacket(packet, impl_->scratch)) {
        spdlog::warn("host link: {} cannot be sent", packet.GetRuntimeClassName());
        result.status = calder::SendStatus::unsendable;
        return result;
    }
    impl_->scratch.set_writemarker(impl_->nextMarker++);
    result.frameBytes = impl_->scratch.ByteSizeLong();
    if (result.frameBytes > result.limit) {
        spdlog::warn("host link: a {} frame of {} bytes is above the link's limit of {} bytes: not sent",
                     packet.GetRuntimeClassName(), result.frameBytes, result.limit);
        impl_->TrimLocked(true);
        result.status = calder::SendStatus::tooLarge;
        return result;
    }
    calder::AppendFrame(impl_->scratch, impl_->out);
    const BOOL ok = impl_->WriteLocked(impl_->out);
    impl_->TrimLocked(impl_->out.size() > kKeptBytes);
    result.status = ok ? calder::SendStatus::sent : calder::SendStatus::failed;
    return result;
}

BOOL QuickSock::SendPackets(CObArray& packets) {
    // The send mutex is held from the first frame to the last, so the pieces written on the way
    // still form one uninterrupted run of frames on the wire, all with one marker.
    std::lock_guard lock(impl_->send);
    if (!impl_->SendableLocked())
        return FALSE;
    const std::uint64_t marker = impl_->nextMarker++;
    const auto count = static_cast<std::size_t>(packets.GetSize());
    bool all = true;
    bool big = false;
    bool written = true;
    bool sized = false;
    std::size_t index = 0;
    for (CObject* packet : packets) {
        ++index;
        if (packet == nullptr || !calder::codec::EncodePacket(*packet, impl_->scratch)) {
            spdlog::warn("host link: {} cannot be sent",
                         packet ? packet->GetRuntimeClassName() : "a null packet");
            all = false;
            continue;
        }
        impl_->scratch.set_writemarker(marker);
        const std::size_t before = impl_->out.size();
        if (const std::size_t size = impl_->scratch.ByteSizeLong(); size > impl_->Limit()) {
            spdlog::warn("host link: a {} frame of {} bytes is above the link's limit of {} bytes: not sent",
                         packet->GetRuntimeClassName(), size, impl_->Limit());
            all = false;
            big = true;
            continue;
        }
        calder::AppendFrame(impl_->scratch, impl_->out);
        const std::size_t frameBytes = impl_->out.size() - before;
        big = big || frameBytes > kKeptBytes;
        if (!sized) {
            // Batches are mostly of one kind: room for a piece of frames like the first one, so
            // that the buffer does not grow frame by frame.
            sized = true;
            if (frameBytes < kPieceBytes)
                impl_->out.reserve(impl_->out.size() + frameBytes +
                                   std::min(frameBytes * (count - index), kPieceBytes));
        }
        written = impl_->FlushPieceLocked();
        if (!written)
            break; // the connection is closed; the rest cannot follow
    }
    if (written && !impl_->out.empty())
        written = impl_->WriteLocked(impl_->out);
    impl_->TrimLocked(big);
    return written && all ? TRUE : FALSE;
}

namespace {

// The UTF-8 form of a wide text at most this long is at most four bytes a character.
std::size_t Utf8Bound(std::size_t wideLength) {
    return wideLength > SIZE_MAX / 4 ? SIZE_MAX / 4 : wideLength * 4;
}

} // namespace

calder::SendResult QuickSock::SendUncertPoints(const calder::MeasurementRunHeader& header,
                                               calder::UncertPointSource& points) {
    std::lock_guard lock(impl_->send);
    Impl& d = *impl_;
    calder::SendResult result;
    const std::optional<std::uint64_t> opened = d.BeginDirectSendLocked(result);
    if (!opened)
        return result;
    const std::uint64_t marker = *opened;
    calder::unicode::WideToUtf8(header.collectionName, d.collection);
    calder::unicode::WideToUtf8(header.groupName, d.group);
    calder::codec::MeasurementRunTexts texts;
    texts.collection = d.collection;
    texts.group = d.group;
    texts.secondDistance = header.secondDistance;
    texts.probeRadius = header.probeRadius;
    texts.modeFlag = ::TarnIPMeasurement().modeFlag;
    const std::size_t n = points.Count();
    calder::UncertPoint point;

    // The name of a point in UTF-8: as the source gives it, or converted from wide text.
    const auto target = [&d](const calder::UncertPoint& p) -> std::string_view {
        if (p.targetIsUtf8)
            return p.targetUtf8;
        calder::unicode::WideToUtf8(p.targetName, d.name);
        return d.name;
    };

    // The largest frame any point can make: every coordinate written and the longest name at
    // four bytes a character. Only when that could exceed the limit is every frame measured
    // before the first is written. `fixedBound` plus a name's bytes is also the room its frame
    // needs: a name adds its tag (1 byte) and its length (up to 10) to the frame without a name,
    // and may lengthen the measurement's own length (by up to 9).
    constexpr std::size_t kNameOverhead = 1 + 10 + 9;
    const Vector full(1.0, 1.0, 1.0);
    const calder::UncertPoint widest{full, full, full, {}, {}, false};
    const std::size_t fixedBound =
        calder::codec::UncertPointFrameBytes(texts, widest, {}, UINT64_MAX) + kNameOverhead;
    const std::size_t bound = fixedBound + Utf8Bound(header.longestTargetName);
    if (bound - 4 > result.limit) {
        for (std::size_t i = 0; i < n; ++i) {
            points.Get(i, point);
            const std::size_t size =
                calder::codec::UncertPointFrameBytes(texts, point, target(point), marker) - 4;
            result.frameBytes = std::max(result.frameBytes, size);
            if (size > result.limit) {
                spdlog::warn(
                    "host link: point {} of {} makes a TarnIPMeasurement frame of {} bytes, above the "
                    "link's limit of {} bytes: nothing sent",
                    i + 1, n, size, result.limit);
                result.status = calder::SendStatus::tooLarge;
                return result;
            }
        }
    }

    // The frames are written into the buffer and out in pieces as they are encoded; the mutex is
    // held from the first to the last, so they still form one uninterrupted run on the wire.
    std::size_t used = 0;
    bool written = true;
    for (std::size_t i = 0; i < n && written; ++i) {
        points.Get(i, point);
        const std::string_view name = target(point);
        const std::size_t room = fixedBound + name.size();
        if (d.out.size() < used + room)
            d.out.resize(std::max(used + room, std::min(kPieceBytes + room, room * (n - i) + used)));
        char* const start = d.out.data() + used;
        const std::size_t size = static_cast<std::size_t>(
            calder::codec::WriteUncertPointFrame(texts, point, name, marker, start) - start);
        if (size - 4 > result.limit) {
            // Only when the header's bound of the names was wrong: the frame is still never written.
            spdlog::warn(
                "host link: point {} of {} makes a TarnIPMeasurement frame of {} bytes, above the link's "
                "limit of {} bytes: not sent",
                i + 1, n, size - 4, result.limit);
            result.status = calder::SendStatus::tooLarge;
            continue;
        }
        result.frameBytes = std::max(result.frameBytes, size - 4);
        used += size;
        if (used >= kPieceBytes) {
            written = d.WriteLocked(d.out.data(), used) != FALSE;
            used = 0;
        }
    }
    if (written && used > 0)
        written = d.WriteLocked(d.out.data(), used) != FALSE;
    d.TrimLocked(false);
    if (!written)
        result.status = calder::SendStatus::failed;
    return result;
}

calder::SendResult QuickSock::SendCloud(std::wstring_view collectionName, std::wstring_view name,
                                        calder::CloudPointSource& points) {
    std::lock_guard lock(impl_->send);
    Impl& d = *impl_;
    calder::SendResult result;
    const std::optional<std::uint64_t> opened = d.BeginDirectSendLocked(result);
    if (!opened)
        return result;
    const std::uint64_t marker = *opened;
    calder::unicode::WideToUtf8(collectionName, d.collection);
    calder::unicode::WideToUtf8(name, d.name);
    const std::size_t n = points.Count();
    // A count whose coordinates alone could not be counted in bytes is above any limit.
    const bool countable = n <= (SIZE_MAX - 4096 - d.collection.size() - d.name.size()) / 24;
    const std::size_t size =
        countable ? calder::codec::CloudFrameBytes(d.collection, d.name, n, marker) - 4 : SIZE_MAX;
    result.frameBytes = size;
    if (size > result.limit) {
        spdlog::warn(
            "host link: a TarnIPCloud frame of {} points ({} bytes) is above the link's limit of {} bytes: "
            "not sent",
            n, size, result.limit);
        result.status = calder::SendStatus::tooLarge;
        return result;
    }
    d.out.clear();
    d.out.reserve(std::min(size + 4, kPieceBytes + kCloudBlockPoints * 24));
    calder::codec::AppendCloudFrameHead(d.collection, d.name, n, size + 4, d.out);
    d.block.resize(std::min(n, kCloudBlockPoints) * 3);
    bool written = true;
    for (std::size_t first = 0; first < n && written; first += kCloudBlockPoints) {
        const std::size_t count = std::min(kCloudBlockPoints, n - first);
        points.Get(first, count, d.block.data());
        calder::codec::AppendCloudCoordinates(d.block.data(), count * 3, d.out);
        written = d.FlushPieceLocked();
    }
    if (written) {
        calder::codec::AppendCloudFrameTail(marker, d.out);
        written = d.WriteLocked(d.out) != FALSE;
    }
    d.TrimLocked(false);
    std::vector<double>().swap(d.block);
    result.status = written ? calder::SendStatus::sent : calder::SendStatus::failed;
    return result;
}

BOOL QuickSock::SendFrame(const calder::HostFrame& frame) {
    std::lock_guard lock(impl_->send);
    if (!impl_->connected || (impl_->awaitingLogon && !frame.has_logon()))
        return FALSE;
    bool appended = false;
    if (frame.writemarker() != 0) {
        appended = calder::AppendFrame(frame, impl_->out);
    } else {
        calder::HostFrame marked(frame);
        marked.set_writemarker(impl_->nextMarker++);
        appended = calder::AppendFrame(marked, impl_->out);
    }
    if (!appended) {
        spdlog::warn("host link: a frame is too large to send");
        return FALSE;
    }
    const BOOL ok = impl_->WriteLocked(impl_->out);
    impl_->TrimLocked(false);
    if (ok && frame.has_logon())
        impl_->awaitingLogon = false;
    return ok;
}

void QuickSock::SetLogonFirst(bool on) {
    impl_->logonFirst = on;
}

void QuickSock::SetMaxFrameBytes(std::size_t limit) {
    impl_->maxFrameBytes = limit;
}

std::size_t QuickSock::MaxFrameBytes() const {
    return impl_->maxFrameBytes;
}
