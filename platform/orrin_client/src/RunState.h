#pragma once
// What the client knows of the server's continuous runs, so that the event stream can tell which
// streamed epochs belong to a run this client has stopped (they are dropped), and which run ends
// it missed while its stream was down (they are signalled when the next stream is greeted).
//
// The server numbers its runs within a session (a session ends when the server starts afresh).
// The stream says which run its epochs belong to: the greeting names the run going on (or the
// last one that ended), ContinuousStarted opens a run and ContinuousStopped ends it. The replies
// of StartContinuous and StopContinuous name the run they started or stopped.
//
// Threads: the stream's half is called by the event thread only, the replies' half by any
// thread that starts or stops a capture; one mutex makes each call atomic.

#include <cstdint>
#include <mutex>
#include <optional>

namespace lyra::detail {

class RunState {
public:
    struct Run {
        std::uint64_t session = 0;
        std::uint64_t number = 0;
        bool operator==(const Run&) const = default;
    };

    // The stream's events, in its order. `greeted` returns true when a run this client knew to
    // be going on ended while it was not listening (its end is to be signalled).
    bool greeted(std::uint64_t session, bool running, std::uint64_t run);
    void started(std::uint64_t run);
    // False when the epoch belongs to a run this client has stopped: it is dropped.
    bool admitEpoch() const;
    void ended(std::uint64_t run);

    // Successful StartContinuous and StopContinuous replies (run 0: the server did not say).
    void startReplied(std::uint64_t session, std::uint64_t run);
    void stopReplied(std::uint64_t session, std::uint64_t run);

private:
    mutable std::mutex mutex_;
    std::uint64_t session_ = 0;         // of the stream being read (0 before the first greeting)
    std::optional<std::uint64_t> open_; // the run the stream's epochs belong to now
    std::uint64_t lastEnded_ = 0;       // the last run of session_ known to have ended
    std::optional<Run> known_;          // the run this client knows to be going on
    std::optional<Run> dropped_;        // the run this client stopped, whose epochs are dropped
};

} // namespace lyra::detail
