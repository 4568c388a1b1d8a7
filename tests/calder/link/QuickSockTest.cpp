// The host socket against a raw loopback peer: delivery on the activating thread, protocol
// errors, concurrent and gathered sends, and sending without a connection.

#include "calder/QuickSock.h"

#include "LinkTestSupport.h"

#include "calder/Packets.h"
#include "host_link.pb.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using linktest::RawPeer;
using linktest::WaitUntil;

// Records what the handlers saw. The handlers share it through a shared_ptr, so it outlives the
// socket and can still be checked after the socket is destroyed.
struct Received {
    std::vector<calder::HostFrame> frames;
    std::vector<QThread*> threads;
    int closed = 0;
};

// A connected, activated socket and the peer's end of it.
struct Link {
    RawPeer peer;
    // The socket is held through a unique_ptr so a test can destroy it while the peer and the
    // records remain.
    std::unique_ptr<QuickSock> sock = std::make_unique<QuickSock>();
    std::shared_ptr<Received> got = std::make_shared<Received>();

    // Sets the frame limit before connecting, connects to the peer with a timeout of 5000 and lets
    // the peer accept. It then activates with handlers that record each frame together with its
    // delivering thread and count closes. Any failing step returns false.
    bool Open(std::size_t maxFrameBytes = QuickSock::kDefaultMaxFrameBytes) {
        linktest::EnsureApp();
        sock->SetMaxFrameBytes(maxFrameBytes);
        if (!sock->Connect("127.0.0.1", peer.Port(), 5000) || !peer.Accept())
            return false;
        // The handlers capture a copy of the shared pointer, not the Link, so they never reach
        // into a Link that is gone.
        auto r = got;
        return sock->Activate(
            [r](const calder::HostFrame& f) {
                r->frames.push_back(f);
                r->threads.push_back(QThread::currentThread());
            },
            [r] { ++r->closed; });
    }
};

// Builds one measurement with collection A, group G and a position of (x, 0, 0). Tests encode an
// identity into x and read it back from the frame.
std::unique_ptr<TarnIPMeasurement> NamedPoint(const std::wstring& target, double x) {
    auto p = std::make_unique<TarnIPMeasurement>();
    p->collectionName = L"A";
    p->groupName = L"G";
    p->targetName = target;
    auto* r = new TarnIPMeasDataUncertXYZ;
    r->position = Vector(x, 0, 0);
    p->data.Add(r);
    return p;
}

TEST(QuickSock, DeliversFramesInOrderOnTheActivatingThread) {
    Link link;
    ASSERT_TRUE(link.Open());
    EXPECT_TRUE(link.sock->IsConnected());
    calder::HostFrame names;
    names.mutable_names()->set_firsttext("C1");
    calder::HostFrame startStop;
    startStop.mutable_startstop()->set_mode(1);
    calder::HostFrame heartbeat;
    heartbeat.mutable_heartbeat();
    std::string wire;
    for (const auto* f : {&names, &startStop, &heartbeat})
        calder::AppendFrame(*f, wire);
    // Split so that frames straddle reads.
    link.peer.Send(wire.substr(0, 3));
    link.peer.Send(wire.substr(3, 7));
    link.peer.Send(wire.substr(10));

    ASSERT_TRUE(WaitUntil([&] { return link.got->frames.size() == 3; }));
    EXPECT_EQ(link.got->frames[0].names().firsttext(), "C1");
    EXPECT_EQ(link.got->frames[1].startstop().mode(), 1);
    EXPECT_TRUE(link.got->frames[2].has_heartbeat());
    // Open called Activate on this thread, so every handler call must have run here too.
    for (QThread* t : link.got->threads)
        EXPECT_EQ(t, QThread::currentThread());
    EXPECT_EQ(link.got->closed, 0);
}

// A handler that runs a nested event loop (a dialog, a wait) gets the next frames delivered inside
// it; they still come in arrival order, and the close only after the last of them.
TEST(QuickSock, NestedEventLoopsInHandlersKeepTheOrderAndTheCloseComesLast) {
    linktest::EnsureApp();
    RawPeer peer;
    QuickSock sock;
    ASSERT_TRUE(sock.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    constexpr int kFrames = 300;
    std::vector<int> order;
    int framesAtClose = -1;
    int closed = 0;
    ASSERT_TRUE(sock.Activate(
        [&](const calder::HostFrame& f) {
            order.push_back(std::stoi(f.names().firsttext()));
            // After frames 0, 7, 14 and so on, the handler runs the event loop for up to 5 ms, and
            // further frames are delivered inside it.
            if (order.size() % 7 == 1)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        },
        [&] {
            ++closed;
            // Records how many frames had arrived when the close came. It must equal kFrames, so
            // the close waited for all of them.
            framesAtClose = static_cast<int>(order.size());
        }));
    std::string wire;
    for (int i = 0; i < kFrames; ++i) {
        calder::HostFrame names;
        names.mutable_names()->set_firsttext(std::to_string(i));
        calder::AppendFrame(names, wire);
        if (i % 50 == 49) { // in several reads, so that frames arrive while handlers run
            // Writes after frames 49, 99, up to 299, giving six writes of 50 frames, so the wire
            // is empty when the loop ends.
            peer.Send(wire);
            wire.clear();
        }
    }
    peer.CloseConnection();
    ASSERT_TRUE(WaitUntil([&] { return closed > 0; }));
    // Lets any still-queued event run, so a second close call would show in the count.
    linktest::Drain();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(framesAtClose, kFrames);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(QuickSock, ProtocolErrorsAndEndOfStreamCloseTheConnectionOnce) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t limit;
    };
    // Length prefixes are read little-endian. The first claims 16 bytes with only 2 present, the
    // second claims 5 bytes that do not form a frame, and the fourth claims 257 bytes, one over
    // its limit of 256.
    const std::vector<Case> cases = {
        {"truncated frame then close", std::string("\x10\x00\x00\x00\xA2\x01", 6),
         QuickSock::kDefaultMaxFrameBytes},
        {"garbage bytes", std::string("\x05\x00\x00\x00\xFF\xFF\xFF\xFF\xFF", 9),
         QuickSock::kDefaultMaxFrameBytes},
        // 4 GiB claimed, followed by data that must not be buffered.
        {"length prefix of 4 GiB", std::string("\xFF\xFF\xFF\xFF", 4) + std::string(1 << 20, 'z'),
         QuickSock::kDefaultMaxFrameBytes},
        {"over a small limit", std::string("\x01\x01\x00\x00", 4) + std::string(257, 'z'), 256},
        {"plain end of stream", std::string(), QuickSock::kDefaultMaxFrameBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        ASSERT_TRUE(link.Open(c.limit));
        link.peer.Send(c.bytes);
        // Only these two cases end with the peer closing. In the others, the socket itself must
        // notice the error and close its end.
        const bool peerCloses = std::string(c.name) == "truncated frame then close" ||
                                std::string(c.name) == "plain end of stream";
        if (peerCloses)
            link.peer.CloseConnection();
        else
            EXPECT_TRUE(link.peer.WaitForClose()) << "the socket closes its end on a protocol error";
        ASSERT_TRUE(WaitUntil([&] { return link.got->closed > 0; }));
        linktest::Drain();
        EXPECT_EQ(link.got->closed, 1);
        EXPECT_TRUE(link.got->frames.empty());
        EXPECT_FALSE(link.sock->IsConnected());
        TarnIPFlags flags;
        // After the close, SendPacket returns 0.
        EXPECT_EQ(link.sock->SendPacket(flags), 0) << "a closed link drops packets";
    }
}

TEST(QuickSock, SendsFromSeveralThreadsArriveWholeAndUnmixed) {
    Link link;
    ASSERT_TRUE(link.Open());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Distinct contents of varying length, so that interleaved bytes could not parse.
                auto p = NamedPoint(L"T" + std::to_wstring(t) + L"_" + std::to_wstring(i) +
                                        std::wstring(static_cast<std::size_t>(i % 37), L'w'),
                                    t * 10000 + i);
                // A send that returns 0 counts as a failure, and none is allowed.
                if (link.sock->SendPacket(*p) == 0)
                    ++failures;
            }
        });
    }
    // The peer starts reading before the joins, so it drains the socket while the senders are
    // still writing.
    const auto frames = link.peer.ReadFrames(kThreads * kPerThread);
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::map<int, int> nextOf;
    std::set<std::uint64_t> markers;
    for (const auto& f : frames) {
        ASSERT_EQ(f.packet_case(), calder::HostFrame::kMeasurement);
        const auto& m = f.measurement();
        // Each position x is t * 10000 + i, which splits back because i stays below 500; for
        // example, x = 30042 gives thread 3, packet 42.
        const int x = static_cast<int>(m.data(0).uncertxyz().position().x());
        const int t = x / 10000;
        const int i = x % 10000;
        EXPECT_EQ(m.targetname(),
                  "T" + std::to_string(t) + "_" + std::to_string(i) + std::string(i % 37, 'w'));
        // nextOf[t] starts at 0 through the map's default insertion, so each thread's packets must
        // arrive as 0, 1, 2 and so on.
        EXPECT_EQ(i, nextOf[t]++) << "each thread's packets arrive in its order";
        markers.insert(f.writemarker());
    }
    EXPECT_EQ(markers.size(), frames.size()) << "every single send carries its own marker";
    EXPECT_EQ(markers.count(0), 0u);
}

TEST(QuickSock, SendPacketsWritesEveryFrameWithOneMarker) {
    Link link;
    ASSERT_TRUE(link.Open());
    std::vector<std::unique_ptr<CObject>> owned;
    CObArray packets;
    for (int i = 0; i < 1000; ++i) {
        owned.push_back(NamedPoint(L"P" + std::to_wstring(i), i));
        packets.Add(owned.back().get());
    }
    auto frame = std::make_unique<TarnIPGeomFrame>(); // mixed kinds in one array
    frame->name = L"F";
    packets.Add(frame.get());
    // One SendPackets call sends 1001 packets and is followed by a single send, so the peer must
    // see 1002 frames in this order.
    EXPECT_NE(link.sock->SendPackets(packets), 0);
    TarnIPFlags flags;
    EXPECT_NE(link.sock->SendPacket(flags), 0);

    const auto frames = link.peer.ReadFrames(1002);
    ASSERT_EQ(frames.size(), 1002u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(frames[static_cast<std::size_t>(i)].measurement().targetname(), "P" + std::to_string(i));
    EXPECT_EQ(frames[1000].geomframe().name(), "F");
    const std::uint64_t marker = frames[0].writemarker();
    EXPECT_NE(marker, 0u);
    // All 1001 frames of the batch carry the batch's one marker, and the single flags frame after
    // it carries another.
    for (std::size_t i = 0; i < 1001; ++i)
        EXPECT_EQ(frames[i].writemarker(), marker);
    EXPECT_NE(frames[1001].writemarker(), marker);
    EXPECT_TRUE(frames[1001].has_flags());

    CObArray empty;
    EXPECT_NE(link.sock->SendPackets(empty), 0) << "an empty array is sent as nothing";
    CObject notAPacket;
    CObArray mixed;
    mixed.Add(&notAPacket);
    mixed.Add(&flags);
    EXPECT_EQ(link.sock->SendPackets(mixed), 0) << "a packet that cannot be encoded is reported";
    // Exactly one frame follows, because the empty array wrote none and the mixed array wrote only
    // the flags packet.
    const auto rest = link.peer.ReadFrames(1);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0].has_flags()) << "the packets that can be encoded are still sent";
}

// A batch far larger than the socket's buffers goes out while it is still being encoded; single
// sends from other threads meanwhile land before or after it, never inside it.
TEST(QuickSock, ALargeBatchStaysOneUninterruptedRunBetweenOtherSenders) {
    Link link;
    ASSERT_TRUE(link.Open());
    constexpr int kBatch = 60000; // several MiB of frames
    constexpr int kSingles = 200;
    std::vector<std::unique_ptr<CObject>> owned;
    CObArray batch;
    for (int i = 0; i < kBatch; ++i) {
        owned.push_back(NamedPoint(L"B" + std::to_wstring(i), i));
        batch.Add(owned.back().get());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kSingles; ++i) {
                auto p = NamedPoint(L"S" + std::to_wstring(t) + L"_" + std::to_wstring(i), i);
                if (link.sock->SendPacket(*p) == 0)
                    ++failures;
            }
        });
    }
    // A third thread sends the batch while the two others send 200 single packets each.
    senders.emplace_back([&] {
        if (link.sock->SendPackets(batch) == 0)
            ++failures;
    });
    // The 120-second wait covers reading 60400 frames, several MiB in all.
    const auto frames = link.peer.ReadFrames(kBatch + 2 * kSingles, std::chrono::seconds(120));
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kBatch + 2 * kSingles));

    // Finds the first frame whose target name starts with B, since rfind from position 0 only
    // matches there; the single sends are named S followed by numbers.
    std::size_t first = frames.size();
    for (std::size_t i = 0; i < frames.size() && first == frames.size(); ++i)
        if (frames[i].measurement().targetname().rfind('B', 0) == 0)
            first = i;
    // The whole batch must fit after its first frame.
    ASSERT_LE(first + kBatch, frames.size());
    const std::uint64_t marker = frames[first].writemarker();
    EXPECT_NE(marker, 0u);
    // From there, the next 60000 frames must be B0 to B59999 in order, each with the batch's
    // marker. Any single frame inside the batch stops the check at its index.
    for (int i = 0; i < kBatch; ++i) {
        const auto& f = frames[first + static_cast<std::size_t>(i)];
        ASSERT_EQ(f.measurement().targetname(), "B" + std::to_string(i)) << "the batch is cut at frame " << i;
        ASSERT_EQ(f.writemarker(), marker);
    }
    // The 400 frames outside the batch must have 400 distinct markers, none of them equal to the
    // batch's.
    std::set<std::uint64_t> others;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (i < first || i >= first + kBatch)
            others.insert(frames[i].writemarker());
    EXPECT_EQ(others.size(), static_cast<std::size_t>(2 * kSingles));
    EXPECT_EQ(others.count(marker), 0u);
}

TEST(QuickSock, WithoutAConnectionEverySendIsDropped) {
    QuickSock sock;
    EXPECT_FALSE(sock.IsConnected());
    TarnIPFlags flags;
    EXPECT_EQ(sock.SendPacket(flags), 0);
    CObArray packets;
    packets.Add(&flags);
    EXPECT_EQ(sock.SendPackets(packets), 0);
    calder::HostFrame logon;
    logon.mutable_logon()->set_instrumentname("x");
    EXPECT_EQ(sock.SendFrame(logon), 0);
    EXPECT_FALSE(sock.Activate([](const calder::HostFrame&) {}, [] {}));

    // An unused port, port 0, port 70000 (beyond the 16-bit range) and an empty host all fail to
    // connect, and sending still returns 0 afterwards.
    EXPECT_FALSE(sock.Connect("127.0.0.1", linktest::UnusedPort(), 2000));
    EXPECT_FALSE(sock.Connect("127.0.0.1", 0, 2000));
    EXPECT_FALSE(sock.Connect("127.0.0.1", 70000, 2000));
    EXPECT_FALSE(sock.Connect("", 7300, 2000));
    EXPECT_EQ(sock.SendPacket(flags), 0);
}

TEST(QuickSock, SendingAfterThePeerHasGoneNeverRaisesSigpipe) {
    // Not activated: no reader notices the close, so the writes themselves meet the dead peer.
    RawPeer peer;
    QuickSock sock;
    ASSERT_TRUE(sock.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    peer.CloseConnection();
    // 20000 points give about 480000 bytes of coordinates at 24 bytes a point.
    auto cloud = std::make_unique<TarnIPCloud>();
    for (int i = 0; i < 20000; ++i) {
        TarnIPCloudBlockPt p{1.0 * i, 2, 3};
        cloud->AddPoint(p);
    }
    // The first write may still be taken by the kernel; the peer's reset fails a later one.
    int attempts = 0;
    // Sends until a write fails and the link goes down, giving up after 100 attempts.
    while (sock.IsConnected() && attempts < 100) {
        sock.SendPacket(*cloud);
        ++attempts;
    }
    EXPECT_FALSE(sock.IsConnected()) << "a failed write marks the link down";
    EXPECT_EQ(sock.SendPacket(*cloud), 0);
}

// Senders blocked on a host that does not read are released by Close, which neither deadlocks
// nor closes the descriptor under a running write.
TEST(QuickSock, CloseReleasesSendersBlockedOnAHostThatDoesNotRead) {
    RawPeer peer;
    QuickSock sock;
    ASSERT_TRUE(sock.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    auto cloud = std::make_unique<TarnIPCloud>();
    for (int i = 0; i < 100000; ++i) {
        TarnIPCloudBlockPt p{1.0 * i, 2, 3};
        cloud->AddPoint(p);
    }
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            // 2.4 MB per packet: the socket buffers fill and the writes block.
            while (sock.SendPacket(*cloud) != 0) {
            }
            ++finished;
        });
    }
    std::this_thread::sleep_for(100ms); // let them block (the test holds without it)
    // Closes while the three senders are blocked in their writes. Every send afterwards returns 0,
    // which ends each sender's loop.
    sock.Close();
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(finished.load(), 3);
    EXPECT_FALSE(sock.IsConnected());
}

TEST(QuickSock, LinkFramesCarryAMarkerAndTheirContents) {
    Link link;
    ASSERT_TRUE(link.Open());
    calder::HostFrame logon;
    logon.mutable_logon()->set_instrumenttype(212);
    logon.mutable_logon()->set_instrumentname("Orrin");
    EXPECT_NE(link.sock->SendFrame(logon), 0);
    EXPECT_NE(link.sock->SendFrame(logon), 0);
    const auto frames = link.peer.ReadFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].logon().instrumenttype(), 212u);
    EXPECT_EQ(frames[0].logon().instrumentname(), "Orrin");
    EXPECT_NE(frames[0].writemarker(), 0u);
    // Two sends of the same frame still get two different markers, neither of them 0.
    EXPECT_NE(frames[0].writemarker(), frames[1].writemarker());
}

TEST(QuickSock, CloseDeliversClosedOnceAndDestructionStopsEveryCallback) {
    {
        Link link;
        ASSERT_TRUE(link.Open());
        // Closes from the instrument's side. The peer must see the close, and the close handler
        // must be called exactly once after the event loop has run.
        link.sock->Close();
        EXPECT_FALSE(link.sock->IsConnected());
        EXPECT_TRUE(link.peer.WaitForClose());
        ASSERT_TRUE(WaitUntil([&] { return link.got->closed > 0; }));
        linktest::Drain();
        EXPECT_EQ(link.got->closed, 1);
        link.sock->Close(); // a second close is harmless
    }
    {
        // Frames and the close still queued when the socket is destroyed are never delivered.
        Link link;
        ASSERT_TRUE(link.Open());
        calder::HostFrame heartbeat;
        heartbeat.mutable_heartbeat();
        std::string wire;
        // 200 heartbeats and the peer's close reach the socket before it is destroyed, and what
        // has been delivered by then must not grow afterwards.
        for (int i = 0; i < 200; ++i)
            calder::AppendFrame(heartbeat, wire);
        link.peer.Send(wire);
        link.peer.CloseConnection();
        std::this_thread::sleep_for(50ms); // let the reader queue what it read (not required)
        // Destroying the socket here must drop every frame and the close that are still waiting
        // for delivery.
        link.sock.reset();
        const std::size_t framesAtDestruction = link.got->frames.size();
        const int closedAtDestruction = link.got->closed;
        linktest::Drain(200ms);
        EXPECT_EQ(link.got->frames.size(), framesAtDestruction);
        EXPECT_EQ(link.got->closed, closedAtDestruction);
        // No close had been delivered before the destruction either.
        EXPECT_EQ(closedAtDestruction, 0);
    }
}

TEST(QuickSock, AHandlerMayDestroyTheSocket) {
    Link link;
    linktest::EnsureApp();
    ASSERT_TRUE(link.sock->Connect("127.0.0.1", link.peer.Port()));
    ASSERT_TRUE(link.peer.Accept());
    // raw keeps the address only for the Activate call, because the handler resets link.sock.
    QuickSock* raw = link.sock.get();
    bool destroyed = false;
    ASSERT_TRUE(raw->Activate(
        [&](const calder::HostFrame&) {
            // Destroys the socket inside its own frame handler. The second heartbeat must then not
            // reach this handler, and the peer must see its end closed.
            link.sock.reset();
            destroyed = true;
        },
        [] {}));
    calder::HostFrame heartbeat;
    heartbeat.mutable_heartbeat();
    link.peer.SendFrame(heartbeat);
    link.peer.SendFrame(heartbeat);
    ASSERT_TRUE(WaitUntil([&] { return destroyed; }));
    linktest::Drain();
    EXPECT_TRUE(link.peer.WaitForClose());
}

// An instrument's socket lets nothing onto a new connection ahead of the logon, however often
// it reconnects; a plain socket sends what it is given.
TEST(QuickSock, WithLogonFirstNothingPrecedesTheLogonOnEveryConnection) {
    calder::HostFrame logon;
    logon.mutable_logon()->set_instrumentname("Orrin");
    calder::HostFrame ready;
    ready.mutable_interfaceready();
    QuickSock sock;
    // With logon first set, every send before the logon frame on a connection is refused with 0
    // and writes nothing.
    sock.SetLogonFirst(true);
    // Runs twice on the same socket, so the rule must start again on each new connection.
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        RawPeer peer;
        ASSERT_TRUE(sock.Connect("127.0.0.1", peer.Port()));
        ASSERT_TRUE(peer.Accept());
        TarnIPFlags early;
        early.flags = 1;
        CObArray batch;
        batch.Add(&early);
        EXPECT_EQ(sock.SendPacket(early), 0);
        EXPECT_EQ(sock.SendPackets(batch), 0);
        EXPECT_EQ(sock.SendFrame(ready), 0);
        // The logon frame is the first one the socket lets through, and the other sends go out
        // after it.
        EXPECT_NE(sock.SendFrame(logon), 0);
        TarnIPFlags late;
        late.flags = 2;
        EXPECT_NE(sock.SendPacket(late), 0);
        EXPECT_NE(sock.SendFrame(ready), 0);
        // Exactly three frames must arrive: the logon, the flags with value 2 and the ready frame,
        // since the early packets left nothing on the wire.
        const auto frames = peer.ReadFrames(3);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_TRUE(frames[0].has_logon());
        EXPECT_EQ(frames[1].flags().flags(), 2);
        EXPECT_TRUE(frames[2].has_interfaceready());
    }

    // A socket without SetLogonFirst sends a packet at once.
    QuickSock plain;
    RawPeer peer;
    ASSERT_TRUE(plain.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    TarnIPFlags flags;
    EXPECT_NE(plain.SendPacket(flags), 0);
    EXPECT_EQ(peer.ReadFrames(1).size(), 1u);
}

TEST(QuickSock, ReconnectsAfterTheHostWentAway) {
    Link link;
    ASSERT_TRUE(link.Open());
    // The peer closes, and the socket's close handler must run once before the socket reconnects.
    link.peer.CloseConnection();
    ASSERT_TRUE(WaitUntil([&] { return link.got->closed == 1; }));
    RawPeer second;
    ASSERT_TRUE(link.sock->Connect("127.0.0.1", second.Port()));
    ASSERT_TRUE(second.Accept());
    auto r = std::make_shared<Received>();
    // A fresh Activate on the reconnected socket installs new handlers. The old close count stays
    // 1, so the second connection raised no close on the first handlers.
    ASSERT_TRUE(link.sock->Activate([r](const calder::HostFrame& f) { r->frames.push_back(f); }, [] {}));
    calder::HostFrame alive;
    alive.mutable_linkalive();
    second.SendFrame(alive);
    ASSERT_TRUE(WaitUntil([&] { return r->frames.size() == 1; }));
    EXPECT_TRUE(r->frames[0].has_linkalive());
    EXPECT_EQ(link.got->closed, 1);
}

} // namespace

namespace {

// Named points read from plain lists, as an instrument program's sender hands them over: plain
// ASCII names as UTF-8, the others wide.
class ListedPoints final : public calder::UncertPointSource {
public:
    // points[i] and names[i] belong together, and Get reads index i of both.
    std::vector<calder::UncertPoint> points;
    std::vector<std::wstring> names;

    std::size_t Count() const override { return points.size(); }
    void Get(std::size_t i, calder::UncertPoint& point) override {
        point = points[i];
        const std::wstring& name = names[i];
        // A name counts as UTF-8 only if every character lies between 1 and 0x7F; a zero character
        // or any higher code makes the name go wide.
        point.targetIsUtf8 =
            std::all_of(name.begin(), name.end(), [](wchar_t c) { return c > 0 && c < 0x80; });
        // Narrows each character into a member string that is replaced on each call. This text is
        // only used when the name was all ASCII.
        ascii_.assign(name.begin(), name.end());
        point.targetUtf8 = ascii_;
        point.targetName = name;
    }

private:
    std::string ascii_;
};

class ListedCloud final : public calder::CloudPointSource {
public:
    std::vector<double> xyz;

    std::size_t Count() const override { return xyz.size() / 3; }
    // Copies 3 * count doubles starting at point first; for example, first 2 and count 3 copy
    // xyz[6] through xyz[14].
    void Get(std::size_t first, std::size_t count, double* out) override {
        std::copy_n(xyz.begin() + static_cast<std::ptrdiff_t>(3 * first), 3 * count, out);
    }
};

// Point i has position (i, -i, i/2) and direction (0, 0, 1) for even i and (0, 1, 1) for odd i.
// Names are P followed by i, except every third one starting with 0, which holds non-ASCII
// characters.
ListedPoints SomePoints(std::size_t n) {
    ListedPoints run;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(i);
        run.points.push_back(
            {Vector(v, -v, 0.5 * v), Vector(0, i % 2 ? 1.0 : 0.0, 1), Vector(0.001, 0, v), {}});
        run.names.push_back(i % 3 ? L"P" + std::to_wstring(i) : L"Pünkt \u6e2c" + std::to_wstring(i));
    }
    return run;
}

} // namespace

// The direct sends put on the wire what SendPackets and SendPacket put there for the same packets:
// the same frames, in one run with one marker.
TEST(QuickSock, DirectSendsGiveTheFramesOfThePackets) {
    // Two links are used: one gets the direct sends and the other the same data as packets, and
    // the peers' frames are compared.
    Link direct;
    Link packets;
    ASSERT_TRUE(direct.Open());
    ASSERT_TRUE(packets.Open());

    ListedPoints run = SomePoints(5000); // several pieces of the gathered write
    calder::MeasurementRunHeader header;
    header.collectionName = L"Sammlung \u00e4";
    header.groupName = L"G1";
    header.secondDistance = 0.0;
    header.probeRadius = 0.125;
    header.longestTargetName = 20;
    // One call sends all 5000 points of the run.
    const calder::SendResult sent = direct.sock->SendUncertPoints(header, run);
    EXPECT_EQ(sent.status, calder::SendStatus::sent);
    EXPECT_GT(sent.frameBytes, 0u);

    std::vector<std::unique_ptr<TarnIPMeasurement>> owned;
    CObArray batch;
    for (std::size_t i = 0; i < run.points.size(); ++i) {
        // Each packet is built from the same header and point as the direct run, so the frames
        // must be equal.
        auto packet = std::make_unique<TarnIPMeasurement>();
        packet->collectionName = std::wstring(header.collectionName);
        packet->groupName = std::wstring(header.groupName);
        packet->targetName = run.names[i];
        packet->secondDistance = header.secondDistance;
        packet->probeRadius = header.probeRadius;
        auto* record = new TarnIPMeasDataUncertXYZ;
        record->position = run.points[i].position;
        record->uncertainty = run.points[i].uncertainty;
        record->probingDirection.SetProbingDirection(run.points[i].direction);
        packet->data.Add(record);
        batch.Add(packet.get());
        owned.push_back(std::move(packet));
    }
    EXPECT_NE(packets.sock->SendPackets(batch), 0);

    ListedCloud cloud;
    TarnIPCloud cloudPacket;
    cloudPacket.collectionName = L"C";
    cloudPacket.name = L"Wolke";
    for (int i = 0; i < 20000; ++i) { // more than one block of the source
        TarnIPCloudBlockPt p{i * 0.5, -i * 0.25, 1.0 / (i + 1)};
        cloudPacket.AddPoint(p);
        cloud.xyz.insert(cloud.xyz.end(), {p.x, p.y, p.z});
    }
    // The cloud goes out once through SendCloud from the source and once as a packet holding the
    // same 20000 points.
    EXPECT_EQ(direct.sock->SendCloud(L"C", L"Wolke", cloud).status, calder::SendStatus::sent);
    EXPECT_NE(packets.sock->SendPacket(cloudPacket), 0);

    // The empty run writes no frame, so the flags packet follows the cloud directly.
    ListedPoints none;
    EXPECT_EQ(direct.sock->SendUncertPoints(header, none).status, calder::SendStatus::sent);
    TarnIPFlags flags;
    direct.sock->SendPacket(flags);

    const auto got = direct.peer.ReadFrames(run.points.size() + 2);
    const auto want = packets.peer.ReadFrames(run.points.size() + 1);
    ASSERT_EQ(got.size(), run.points.size() + 2);
    ASSERT_EQ(want.size(), run.points.size() + 1);
    // Markers are counted per socket, so the run takes 1 and the cloud 2 on both links and even
    // the serialized markers match. On the direct link, the empty run then takes 3 and the flags
    // 4.
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i].SerializeAsString(), want[i].SerializeAsString()) << "frame " << i;
    EXPECT_TRUE(got.back().has_flags()) << "an empty run writes nothing";
    EXPECT_EQ(got.back().writemarker(), 4u) << "but takes its marker, as an empty SendPackets does";
}

// A frame the receiver would refuse is never written: the send is refused before any of it is on
// the wire, the reason says how large it is, and the link goes on.
TEST(QuickSock, FramesAboveTheLimitAreRefusedAndTheLinkStaysUp) {
    constexpr std::size_t kLimit = 2000;
    Link link;
    ASSERT_TRUE(link.Open(kLimit));
    EXPECT_EQ(link.sock->MaxFrameBytes(), kLimit);

    ListedCloud cloud;
    cloud.xyz.assign(3 * 100, 1.0); // 2400 bytes of coordinates
    // 2400 bytes of coordinates exceed the 2000-byte limit, so the send is refused and the result
    // carries the limit and the frame's size.
    const calder::SendResult refused = link.sock->SendCloud(L"C", L"big", cloud);
    EXPECT_EQ(refused.status, calder::SendStatus::tooLarge);
    EXPECT_EQ(refused.limit, kLimit);
    EXPECT_GT(refused.frameBytes, kLimit);
    // 50 points are 1200 bytes of coordinates, which fit.
    cloud.xyz.assign(3 * 50, 1.0);
    EXPECT_EQ(link.sock->SendCloud(L"C", L"small", cloud).status, calder::SendStatus::sent);

    ListedPoints run = SomePoints(10);
    // A 2000-character ASCII name is 2000 bytes, so with the rest of the frame added, its frame
    // exceeds the limit.
    run.names[7] = std::wstring(kLimit, L'x'); // one frame of the run too large
    calder::MeasurementRunHeader header;
    header.collectionName = L"C";
    header.longestTargetName = kLimit;
    // With the true bound of kLimit, the run is refused before any frame is written.
    EXPECT_EQ(link.sock->SendUncertPoints(header, run).status, calder::SendStatus::tooLarge)
        << "no frame of the run is written";
    header.longestTargetName = 0; // a wrong bound: the large frame alone is still left out
    // With the bound 0, the other nine frames are written and only point 7's frame is left out,
    // while the call still reports tooLarge.
    EXPECT_EQ(link.sock->SendUncertPoints(header, run).status, calder::SendStatus::tooLarge);

    TarnIPCloud big;
    for (int i = 0; i < 100; ++i) {
        TarnIPCloudBlockPt p{1, 2, 3};
        big.AddPoint(p);
    }
    // The same 100-point cloud sent as a packet: Send reports tooLarge and SendPacket returns 0.
    EXPECT_EQ(link.sock->Send(big).status, calder::SendStatus::tooLarge);
    EXPECT_EQ(link.sock->SendPacket(big), 0);
    TarnIPFlags flags;
    CObArray mixed;
    mixed.Add(&big);
    mixed.Add(&flags);
    EXPECT_EQ(link.sock->SendPackets(mixed), 0) << "the refused packet is reported";

    // Eleven frames arrive: the small cloud, the nine points of the second run and the flags from
    // the mixed array.
    const auto frames = link.peer.ReadFrames(1 + 9 + 1);
    ASSERT_EQ(frames.size(), 11u);
    EXPECT_EQ(frames[0].cloud().name(), "small");
    for (std::size_t i = 1; i < 10; ++i)
        EXPECT_NE(frames[i].measurement().targetname().size(), kLimit);
    EXPECT_TRUE(frames[10].has_flags());
    // No refusal closed the link.
    EXPECT_TRUE(link.sock->IsConnected());
    EXPECT_EQ(link.got->closed, 0);
}
