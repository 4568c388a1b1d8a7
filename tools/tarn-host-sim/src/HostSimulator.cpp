// The host simulator: the transport (Transport.h) carries the frames, the journal (Journal.h)
// keeps them, the counts (Counts.h) count them, and the commands (Commands.h) make the frames the
// host sends. This file ties them together: what a received frame means (logon, batch numbers,
// journal or counts only), and the public interface.

#include "tarnhostsim/HostSimulator.h"

#include "Commands.h"
#include "Counts.h"
#include "FrameScan.h"
#include "Journal.h"
#include "JournalFormat.h"
#include "PacketNames.h"
#include "Transport.h"

#include "calder/Discovery.h"
#include "calder/PointRuns.h"
#include "host_link.pb.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>

namespace tarnhostsim {

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

// Also the transport's handler: the transport calls the On* methods, which update the tally and
// events under `mutex` and append to the journal.
struct HostSimulator::Impl final : Transport::Handler {
    explicit Impl(Options o)
        : options(std::move(o)), transport({options.host, options.port, options.maxFrameBytes,
                                            options.writeTimeout, options.heartbeatPeriod},
                                           *this) {}

    Options options;
    std::mutex lifecycle;         // serialises Start and Stop
    tarnhostsim::Journal journal; // (HostSimulator::Journal() would hide the class)
    // Declared after `options` because its initialiser reads `options`, and members are
    // initialised in declaration order.
    Transport transport;

    mutable std::mutex mutex;                // guards what follows
    mutable std::condition_variable changed; // counts, quit, stop
    bool running = false;
    // Once Stop sets this it is never cleared, so Start refuses to run again; it also ends a
    // pending `wait` command early.
    bool stopping = false;
    bool quit = false;
    std::filesystem::path discoveryFile;
    std::vector<std::string> events;
    Tally tally;

    // I/O thread only: the frames received since the counts were last added to `tally`.
    ReceivedCounts pending;
    calder::HostFrame frame; // reused for every parsed frame

    // ---- events ----

    void OnEvent(const std::string& text) override {
        {
            std::lock_guard lock(mutex);
            // The lock is released before logging, so a log callback never runs while `mutex` is
            // held.
            events.push_back(text);
        }
        if (options.log)
            options.log(text);
        else
            std::cerr << "tarn-host-sim: " + text + "\n" << std::flush;
    }

    // ---- frames sent ----

    void OnSending(const Connection& connection, const calder::HostFrame& out) override {
        // Heartbeats are counted apart from the per-type tally, are not journaled and wake no
        // waiter.
        if (out.has_heartbeat()) {
            std::lock_guard lock(mutex);
            ++tally.heartbeatsSent;
            return;
        }
        {
            std::lock_guard lock(mutex);
            ++tally.sent[PacketTypeName(PacketFieldOf(out))];
            changed.notify_all();
        }
        if (options.journal)
            journal.Append(JournalLine("out", journal.NextBatch(), connection.id, out));
    }

    // ---- frames received ----

    // Batch number of a frame received: frames carrying the sender's write marker share a batch
    // with the frames before them that carry the same marker; unmarked frames share one with the
    // frames completed by the same read.
    std::uint64_t IncomingBatch(Connection& connection, std::uint64_t marker, std::uint64_t readSerial) {
        // For example, two frames in a row with marker 7: the first differs from lastInMarker and
        // gets a new batch, say 12; the second matches and reuses 12. lastInBatch is 0 only before
        // the connection's first frame, because NextBatch never returns 0.
        const bool same = marker != 0
                              ? marker == connection.lastInMarker && connection.lastInBatch != 0
                              : connection.lastInMarker == 0 && readSerial == connection.lastReadSerial &&
                                    connection.lastInBatch != 0;
        if (!same)
            connection.lastInBatch = journal.NextBatch();
        connection.lastInMarker = marker;
        connection.lastReadSerial = readSerial;
        return connection.lastInBatch;
    }

    void OnPayload(const std::shared_ptr<Connection>& connection, std::string_view payload,
                   std::uint64_t readSerial) override {
        if (!options.journal) {
            // Counts only: the frame is read straight from its bytes, nothing is kept of it. A
            // logon is answered, so it is parsed as a whole.
            FrameFacts facts;
            // Counts-only path: ScanFrame extracts just what the counts need, and only a logon
            // falls through to the full parse below.
            if (!ScanFrame(payload, facts)) {
                Malformed(connection);
                return;
            }
            if (facts.packetField != calder::HostFrame::kLogonFieldNumber) {
                pending.Add(facts);
                return;
            }
        }
        if (!frame.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) {
            Malformed(connection);
            return;
        }
        // Counted before the heartbeat check so that heartbeats are counted too, even though they
        // are neither journaled nor acted on.
        pending.Add(frame);
        if (frame.has_heartbeat())
            return;
        if (options.journal)
            journal.Append(JournalLine("in", IncomingBatch(*connection, frame.writemarker(), readSerial),
                                       connection->id, frame));
        // Runs after the frame is journaled, so the logon's "in" line comes before the "out" line
        // of the link-alive that answers it.
        if (frame.has_logon())
            LoggedOn(connection, frame.logon());
    }

    void Malformed(const std::shared_ptr<Connection>& connection) {
        transport.Drop(connection, "sent a frame that does not decode: connection closed");
    }

    void LoggedOn(const std::shared_ptr<Connection>& connection, const calder::Logon& logon) {
        // Moves the pending counts into `tally` under the lock and wakes waiters.
        OnReadEnd(); // the logon counts before the link-alive answering it
        OnEvent("instrument " + std::to_string(connection->id) + " logged on: type " +
                std::to_string(logon.instrumenttype()) + ", name '" + logon.instrumentname() + "'");
        calder::HostFrame alive;
        alive.mutable_linkalive();
        // When Send reports failure, MarkLoggedOn is skipped and the connection is never counted
        // as logged on.
        if (!transport.Send(connection, alive))
            return;
        // Logged on only once the link-alive is out: whoever waits for the logon (a script's
        // waitlogon) must not get a command onto the wire ahead of it.
        transport.MarkLoggedOn(*connection);
    }

    void OnReadEnd() override {
        // Skipping the lock and the wake-up when nothing arrived keeps reads that complete no
        // frame cheap; counts are merged once per read rather than once per frame.
        if (pending.Empty())
            return;
        std::lock_guard lock(mutex);
        pending.MoveInto(tally);
        changed.notify_all();
    }
};

HostSimulator::HostSimulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HostSimulator::~HostSimulator() {
    // Stop returns at once when the simulator is not running, so destroying a simulator that never
    // started does nothing.
    Stop();
}

bool HostSimulator::Start(std::string* error) {
    Impl& d = *impl_;
    std::lock_guard lifecycle(d.lifecycle);
    const auto fail = [&](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    {
        std::lock_guard lock(d.mutex);
        if (d.running)
            return fail("already running");
        // A simulator may be started at most once: after Stop it is refused, even though `running`
        // is false again.
        if (d.stopping)
            return fail("a stopped simulator cannot start again");
    }
    std::string why;
    // A journal file is opened only when a path is given; failing to open it prevents the start.
    if (!d.options.journalPath.empty() && !d.journal.OpenFile(d.options.journalPath, why))
        return fail(why);
    if (!d.transport.Start(why)) {
        // Closing the file here leaves running and stopping false, so a later Start can try again.
        d.journal.CloseFile();
        return fail(why);
    }
    {
        std::lock_guard lock(d.mutex);
        d.running = true;
    }
    if (d.options.announce) {
        calder::discovery::Entry entry;
        entry.label = d.options.label;
        entry.address = d.options.host;
        entry.port = d.transport.Port();
        entry.instrumentTypes = d.options.types;
        entry.pid = static_cast<long>(::getpid());
        std::filesystem::path file = calder::discovery::Announce(entry);
        // A failed announcement is only reported as an event and Start still succeeds;
        // discoveryFile is then empty, so Stop has nothing to withdraw.
        if (file.empty())
            d.OnEvent("could not announce the host for discovery (folder " +
                      calder::discovery::RuntimeFolder().string() + ")");
        std::lock_guard lock(d.mutex);
        d.discoveryFile = std::move(file);
    }
    return true;
}

void HostSimulator::Stop() {
    Impl& d = *impl_;
    std::lock_guard lifecycle(d.lifecycle);
    std::filesystem::path discovery;
    {
        // The flags change and the waiters are woken under the lock, while withdrawal and teardown
        // happen outside it.
        std::lock_guard lock(d.mutex);
        if (!d.running)
            return;
        d.running = false;
        d.stopping = true;
        discovery.swap(d.discoveryFile);
        d.changed.notify_all();
    }
    if (!discovery.empty())
        calder::discovery::Withdraw(discovery);
    d.transport.Stop();
    // Release ends any WaitFor still blocked on the journal.
    d.journal.Release();
    d.journal.CloseFile();
}

bool HostSimulator::Running() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

unsigned HostSimulator::Port() const {
    return impl_->transport.Port();
}

std::string HostSimulator::Address() const {
    const unsigned port = Port();
    const std::string& host = impl_->options.host;
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::filesystem::path HostSimulator::DiscoveryFile() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->discoveryFile;
}

bool HostSimulator::Execute(const std::string& commandLine, std::string* error) {
    Impl& d = *impl_;
    std::string why;
    const auto fail = [&](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    Command command;
    // The line is parsed before the running check, so syntax errors are reported even when the
    // simulator is stopped, and an empty command succeeds either way.
    if (!ParseCommand(commandLine, command, why))
        return fail(why);
    if (command.kind == Command::Kind::nothing)
        return true;
    if (!Running())
        return fail("the simulator is not running");

    switch (command.kind) {
    case Command::Kind::nothing:
        return true;
    case Command::Kind::send: {
        // The send goes to a snapshot of the connections and succeeds if at least one write does:
        // with 3 connected and 1 write failing, delivered is 2 and the result is true.
        const std::vector<std::shared_ptr<Connection>> targets = d.transport.Connections();
        if (targets.empty())
            return fail("no instrument is connected; nothing sent");
        std::size_t delivered = 0;
        for (const auto& connection : targets)
            delivered += d.transport.Send(connection, command.frame) ? 1 : 0;
        if (delivered == 0)
            return fail("the frame could not be written to any instrument");
        return true;
    }
    case Command::Kind::heartbeat:
        d.transport.SetHeartbeats(command.on);
        return true;
    case Command::Kind::reading:
        d.transport.SetReading(command.on);
        return true;
    case Command::Kind::close:
        for (const auto& connection : d.transport.Connections())
            d.transport.Drop(connection, "closed by command");
        return true;
    case Command::Kind::wait: {
        std::unique_lock lock(d.mutex);
        // Sleeps for the full duration unless Stop intervenes; the command succeeds either way.
        d.changed.wait_for(lock, command.duration, [&] { return d.stopping; });
        return true;
    }
    case Command::Kind::waitLogon:
        if (!WaitForLoggedOn(1, command.duration))
            return fail("no instrument logged on within " + std::to_string(command.duration.count()) + " ms");
        return true;
    case Command::Kind::quit: {
        std::lock_guard lock(d.mutex);
        // Only records the request; the caller learns of it through QuitRequested or WaitForQuit.
        d.quit = true;
        d.changed.notify_all();
        return true;
    }
    }
    // Reached only for a kind outside the enumerators handled above.
    return true;
}

bool HostSimulator::QuitRequested() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->quit;
}

bool HostSimulator::WaitForQuit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->quit; });
}

std::vector<std::string> HostSimulator::JournalLines() const {
    return impl_->journal.Lines();
}

std::vector<QJsonObject> HostSimulator::Journal() const {
    return impl_->journal.Entries();
}

namespace {
// Keeps the entries with the given direction; an empty type matches every type.
std::vector<QJsonObject> Select(const std::vector<QJsonObject>& journal, const char* dir,
                                const std::string& type) {
    std::vector<QJsonObject> out;
    const QString qtype = QString::fromStdString(type);
    for (const QJsonObject& entry : journal) {
        if (entry.value("dir").toString() == QLatin1String(dir) &&
            (type.empty() || entry.value("type").toString() == qtype))
            out.push_back(entry);
    }
    return out;
}
} // namespace

std::vector<QJsonObject> HostSimulator::Received(const std::string& type) const {
    // Entries returns a copy of the whole parsed journal, and each call filters all of it again.
    return Select(impl_->journal.Entries(), "in", type);
}

std::vector<QJsonObject> HostSimulator::Sent(const std::string& type) const {
    return Select(impl_->journal.Entries(), "out", type);
}

bool HostSimulator::WaitFor(const std::function<bool(const std::vector<QJsonObject>&)>& predicate,
                            std::chrono::milliseconds timeout) const {
    // The timeout is turned into a deadline once, so repeated wake-ups do not extend the total
    // wait.
    return impl_->journal.WaitFor(predicate, Clock::now() + timeout);
}

bool HostSimulator::WaitForReceived(const std::string& type, std::size_t count,
                                    std::chrono::milliseconds timeout) const {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    // Uses the tally rather than the journal, so it also works in counts-only mode, and is woken
    // by OnReadEnd. For example, with received {A: 2, B: 1}, an empty type and a count of 3 is
    // satisfied, while type A with a count of 3 is not.
    return d.changed.wait_for(lock, timeout, [&] {
        if (type.empty()) {
            std::size_t total = 0;
            for (const auto& entry : d.tally.received)
                total += entry.second;
            return total >= count;
        }
        const auto found = d.tally.received.find(type);
        return found != d.tally.received.end() && found->second >= count;
    });
}

std::size_t HostSimulator::ConnectedInstruments() const {
    // Includes connections that have not logged on yet.
    return impl_->transport.Connections().size();
}

std::size_t HostSimulator::LoggedOnInstruments() const {
    return impl_->transport.LoggedOn();
}

bool HostSimulator::WaitForLoggedOn(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->transport.WaitForLoggedOn(count, timeout);
}

std::vector<std::string> HostSimulator::Events() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->events;
}

Tally HostSimulator::Counts() const {
    std::lock_guard lock(impl_->mutex);
    // A copy is returned, so the caller can read it without holding the lock.
    return impl_->tally;
}

std::string HostSimulator::Summary() const {
    return FormatSummary(Counts());
}

} // namespace tarnhostsim
