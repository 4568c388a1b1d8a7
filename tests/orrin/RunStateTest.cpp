// What the client knows of the server's continuous runs, event by event: the orders of stream
// events and call replies that the tests against the simulator cannot bring about at will (a
// reply that overtakes the stream, or trails it).

#include "RunState.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using lyra::detail::RunState;

// The two session values mean nothing beyond being different: a greeting with kS2 after one with
// kS1 stands for a server that started afresh.
constexpr std::uint64_t kS1 = 0x51;
constexpr std::uint64_t kS2 = 0x52;

// Each case primes a fresh RunState, then greets a new stream; greeted must return true only when
// a run the client knew of ended, or was replaced, without its end being read.
TEST(OrrinRunState, AGreetingTellsWhetherAKnownRunEndedMeanwhile) {
    struct Case {
        const char* what;
        std::function<void(RunState&)> before; // then a new stream is greeted with:
        std::uint64_t session;
        bool running;
        std::uint64_t run;
        bool missedEnd;
    };
    const std::vector<Case> cases = {
        {"nothing was known", [](RunState&) {}, kS1, true, 4, false},
        {"the known run goes on", [](RunState& r) { r.greeted(kS1, true, 1); }, kS1, true, 1, false},
        {"the known run ended", [](RunState& r) { r.greeted(kS1, true, 1); }, kS1, false, 1, true},
        {"another run replaced it", [](RunState& r) { r.greeted(kS1, true, 1); }, kS1, true, 2, true},
        {"the server started afresh (same number, other session)",
         [](RunState& r) { r.greeted(kS1, true, 1); }, kS2, true, 1, true},
        {"a run known from the stream's start of it",
         [](RunState& r) {
             // Run 1 becomes known from the stream's start event, so a later greeting saying run 1
             // is not running means its end went unseen.
             r.greeted(kS1, false, 0);
             r.started(1);
         },
         kS1, false, 1, true},
        {"a run whose end was read",
         [](RunState& r) {
             // Here the end was read, so the same greeting reports nothing missed.
             r.greeted(kS1, true, 1);
             r.ended(1);
         },
         kS1, false, 1, false},
        {"a run known from this client's start", [](RunState& r) { r.startReplied(kS1, 1); }, kS1, false, 1,
         true},
        {"a start that overtook the greeting (which was made before it)",
         [](RunState& r) {
             // The new greeting still names run 2, older than the replied start of run 3, so it
             // counts as made before that start, and no end is missed.
             r.greeted(kS1, false, 2);
             r.startReplied(kS1, 3);
         },
         kS1, false, 2, false},
        {"a start reply that trailed the whole run on the stream",
         [](RunState& r) {
             // The start reply for run 1 arrives only after the stream has shown that run's start
             // and end, so it must not revive run 1 as unfinished.
             r.greeted(kS1, false, 0);
             r.started(1);
             r.ended(1);
             r.startReplied(kS1, 1);
         },
         kS1, false, 1, false},
        {"a start reply without a run number (an older server)", [](RunState& r) { r.startReplied(0, 0); },
         kS1, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh RunState per case keeps one case's events out of the next.
        RunState runs;
        c.before(runs);
        EXPECT_EQ(runs.greeted(c.session, c.running, c.run), c.missedEnd);
    }
}

// After the events, admitEpoch decides whether the next streamed epoch is delivered or dropped.
TEST(OrrinRunState, AStopDropsTheRestOfItsRunOnly) {
    struct Case {
        const char* what;
        std::function<void(RunState&)> events; // then: is an epoch admitted?
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"epochs of a run nobody stopped",
         [](RunState& r) {
             r.greeted(kS1, false, 0);
             r.started(1);
         },
         true},
        {"epochs of the run this client stopped",
         [](RunState& r) {
             r.greeted(kS1, false, 0);
             r.started(1);
             r.stopReplied(kS1, 1);
         },
         false},
        {"the same, joined in the middle of the run",
         [](RunState& r) {
             r.greeted(kS1, true, 7);
             r.stopReplied(kS1, 7);
         },
         false},
        {"the next run after the stopped one ended",
         [](RunState& r) {
             r.greeted(kS1, true, 1);
             r.stopReplied(kS1, 1);
             r.ended(1);
             // The stop applied to run 1 only: run 2's epochs pass again.
             r.started(2);
         },
         true},
        {"a stop that found nothing running, then a new run",
         [](RunState& r) {
             // The greeting shows nothing running, so the stop of run 1 has nothing to drop and
             // run 2 is admitted.
             r.greeted(kS1, false, 1);
             r.stopReplied(kS1, 1);
             r.started(2);
         },
         true},
        {"a stop answered by another session",
         [](RunState& r) {
             r.greeted(kS2, true, 1);
             // The stop reply's session differs from the greeted one, so it does not touch the
             // running run.
             r.stopReplied(kS1, 1);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunState runs;
        c.events(runs);
        EXPECT_EQ(runs.admitEpoch(), c.admitted);
    }
}

} // namespace
