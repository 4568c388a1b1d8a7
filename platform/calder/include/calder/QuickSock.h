#pragma once
// The TCP host link: length-prefixed protobuf frames (4-byte little-endian length, then one
// calder::HostFrame).
//
// Sends are synchronous and may come from any thread (one send mutex); SendPackets writes all of
// its frames as one uninterrupted run, in pieces as they are encoded. Without a connected socket,
// packets are dropped silently. A frame above the limit (MaxFrameBytes, the same for sending and
// receiving) is never written: the receiver would close the link on it. Its send is refused
// before anything of it reaches the wire, and the connection stays up.
// Received frames are decoded on a reader thread and delivered on the thread that called
// Activate, through that thread's Qt event loop. A frame longer than the limit closes the
// connection without allocating the claimed size.

#include "calder/Export.h"
#include "calder/FrameCodec.h"
#include "calder/ObjectModel.h"
#include "calder/PointRuns.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace calder {
class HostFrame;
}

class CALDER_API QuickSock {
public:
    static constexpr std::size_t kDefaultMaxFrameBytes = calder::kMaxFrameBytes;

    using FrameHandler = std::function<void(const calder::HostFrame&)>;
    using ClosedHandler = std::function<void()>;

    QuickSock();
    QuickSock(const QuickSock&) = delete;
    QuickSock& operator=(const QuickSock&) = delete;
    ~QuickSock(); // closes the socket and joins the reader thread

    // Connects to host:port (IPv4 or IPv6 text, or a host name). Blocks up to `timeoutMs`.
    bool Connect(const std::string& host, unsigned port, int timeoutMs = 5000);
    bool IsConnected() const;
    // Closes the socket; the reader thread ends and the closed handler runs (on the activating
    // thread) if the socket was active.
    void Close();

    // Starts the reader thread. `onFrame` and `onClosed` run on the calling thread, which must
    // run a Qt event loop (or process its events). Returns false when not connected.
    bool Activate(FrameHandler onFrame, ClosedHandler onClosed);

    // Encodes and sends one packet (a packet class of Packets.h). Returns nonzero when written
    // whole; 0 when not connected, on a write error, or for an object that is no packet.
    BOOL SendPacket(CObject& packet);
    // The same, telling why nothing was sent (tooLarge: the frame's size and the limit).
    calder::SendResult Send(CObject& packet);
    // Sends every packet of the array as one uninterrupted run of frames with one write marker.
    // A packet that cannot be encoded, or whose frame is above the limit, is left out (logged;
    // the call then returns 0).
    BOOL SendPackets(CObArray& packets);
    // One TarnIPMeasurement per point, as one uninterrupted run with one write marker: the same
    // bytes as SendPackets of the equivalent packets, without a packet object per point. When any
    // frame would exceed the limit, nothing is written (tooLarge).
    calder::SendResult SendUncertPoints(const calder::MeasurementRunHeader& header,
                                        calder::UncertPointSource& points);
    // One TarnIPCloud frame: the same bytes as SendPacket of the equivalent cloud, the
    // coordinates read from `points` block by block while the frame is written. Refused before
    // anything is written when the frame would exceed the limit (tooLarge).
    calder::SendResult SendCloud(std::wstring_view collectionName, std::wstring_view name,
                                 calder::CloudPointSource& points);
    // Sends a link frame.
    BOOL SendFrame(const calder::HostFrame& frame);

    // An instrument's link begins with its logon. With this on, after every Connect the socket
    // writes nothing but a logon frame until one has gone out: packets and other frames handed to
    // it before that are dropped (0). So a sender on another thread that still takes the previous
    // link for up cannot put anything on a new link ahead of the logon. Off by default.
    void SetLogonFirst(bool on);

    // The largest frame (without its length prefix) sent or accepted; calder::kMaxFrameBytes
    // unless set (at most 2 GiB - 1).
    void SetMaxFrameBytes(std::size_t limit);
    std::size_t MaxFrameBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
