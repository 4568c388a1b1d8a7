#pragma once
// The host simulator's network side: the listening socket, one I/O thread that accepts, reads and
// beats, the instrument connections, and writes with a deadline. What the frames mean is the
// handler's business: the transport hands over each received frame's payload undecoded and asks
// the handler before each frame it writes, so that the journal sees it first.

#include "Heartbeats.h"

#include "calder/FrameCodec.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace calder {
class HostFrame;
}

namespace tarnhostsim {

// One instrument connection. The reader state belongs to the I/O thread; writes from any thread
// go through writeMutex so that frames never interleave on the stream.
struct Connection {
    Connection(int socketFd, std::size_t linkId, std::size_t maxFrameBytes, std::string peerText)
        : fd(socketFd), id(linkId), peer(std::move(peerText)), decoder(maxFrameBytes) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int fd;
    const std::size_t id;
    const std::string peer;

    // I/O thread only.
    calder::FrameDecoder decoder;
    std::uint64_t lastInMarker = 0;
    std::uint64_t lastInBatch = 0;
    std::uint64_t lastReadSerial = 0;
    std::chrono::steady_clock::time_point nextHeartbeat{};

    std::mutex writeMutex;
    std::uint64_t outMarker = 0; // under writeMutex

    std::atomic<bool> loggedOn{false};
    std::atomic<bool> dropped{false};
};

class Transport {
public:
    struct Settings {
        std::string host;
        unsigned port = 0;
        std::size_t maxFrameBytes = 0;
        std::chrono::milliseconds writeTimeout{5000};
        std::chrono::milliseconds heartbeatPeriod{250};
    };

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnEvent(const std::string& text) = 0;
        // A received frame's payload (valid during the call); `readSerial` numbers the reads.
        virtual void OnPayload(const std::shared_ptr<Connection>& connection, std::string_view payload,
                               std::uint64_t readSerial) = 0;
        // Every frame completed by one read has been handed over.
        virtual void OnReadEnd() = 0;
        // Just before a frame (its marker set) is written: it is journaled and counted here.
        virtual void OnSending(const Connection& connection, const calder::HostFrame& frame) = 0;
    };

    Transport(Settings settings, Handler& handler);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Listens and starts the I/O thread; false with the reason.
    bool Start(std::string& error);
    // Stops the I/O thread and closes every connection. Idempotent.
    void Stop();
    unsigned Port() const { return port_; }

    std::vector<std::shared_ptr<Connection>> Connections() const;
    std::size_t LoggedOn() const;
    // Waits until `count` instruments are logged on (false after `timeout` or once stopped).
    bool WaitForLoggedOn(std::size_t count, std::chrono::milliseconds timeout) const;
    // After an instrument's link-alive has left: heartbeats follow and waits for the logon end.
    void MarkLoggedOn(Connection& connection);

    // Writes one frame as one write; the connection is dropped when it fails.
    bool Send(const std::shared_ptr<Connection>& connection, const calder::HostFrame& frame);
    // Removes the connection at once and shuts its socket down (logged with `why`).
    void Drop(const std::shared_ptr<Connection>& connection, const std::string& why);
    // Heartbeats off: once this has returned, no further beat leaves. On: a beat leaves at once.
    void SetHeartbeats(bool on);
    // Reading off: nothing more is read from the instruments (a host that hangs while its
    // heartbeats go on), so their sends fill the socket buffers and then wait. On: reading resumes.
    void SetReading(bool on);

private:
    bool Listen(std::string& error);
    void Run();
    void Accept();
    void Read(const std::shared_ptr<Connection>& connection, std::vector<char>& buffer, std::uint64_t serial);
    void Beat(const std::vector<std::shared_ptr<Connection>>& connections);
    bool WriteAll(const Connection& connection, std::string_view data) const;
    bool SendLocked(const std::shared_ptr<Connection>& connection, calder::HostFrame frame, std::string& why);
    void Wake() const;

    const Settings settings_;
    Handler& handler_;
    Heartbeats heartbeats_;

    mutable std::mutex mutex_;                // guards connections_, nextLinkId_, stopping_
    mutable std::condition_variable changed_; // connections and logons
    std::vector<std::shared_ptr<Connection>> connections_;
    std::size_t nextLinkId_ = 1;
    bool stopping_ = false;
    std::atomic<bool> reading_{true};

    unsigned port_ = 0;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread ioThread_;
};

} // namespace tarnhostsim
