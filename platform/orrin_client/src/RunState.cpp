#include "RunState.h"

#include <algorithm>

namespace lyra::detail {

bool RunState::greeted(std::uint64_t session, bool running, std::uint64_t run) {
    std::lock_guard lock(mutex_);
    // A run known from a start reply that is newer than the greeting (the server greeted before
    // it started the run) is still going on: its start follows on this stream.
    const bool startedSince = known_ && known_->session == session && known_->number > run;
    const bool stillOn = known_ && known_->session == session && known_->number == run && running;
    const bool missedEnd = known_ && !startedSince && !stillOn;

    session_ = session;
    open_ = running ? std::optional<std::uint64_t>(run) : std::nullopt;
    lastEnded_ = running ? run - std::min<std::uint64_t>(run, 1) : run;
    if (!startedSince)
        known_ = running ? std::optional<Run>(Run{session, run}) : std::nullopt;
    return missedEnd;
}

void RunState::started(std::uint64_t run) {
    std::lock_guard lock(mutex_);
    open_ = run;
    known_ = Run{session_, run};
}

bool RunState::admitEpoch() const {
    std::lock_guard lock(mutex_);
    return !(open_ && dropped_ && *dropped_ == Run{session_, *open_});
}

void RunState::ended(std::uint64_t run) {
    std::lock_guard lock(mutex_);
    open_.reset();
    lastEnded_ = std::max(lastEnded_, run);
    if (known_ && known_->session == session_ && known_->number <= run)
        known_.reset();
    if (dropped_ && dropped_->session == session_ && dropped_->number <= run)
        dropped_.reset();
}

void RunState::startReplied(std::uint64_t session, std::uint64_t run) {
    if (run == 0)
        return;
    std::lock_guard lock(mutex_);
    // The stream may have shown the whole run already (a run that ends by itself quickly).
    if (session == session_ && run <= lastEnded_)
        return;
    if (!known_ || known_->session != session || known_->number < run)
        known_ = Run{session, run};
}

void RunState::stopReplied(std::uint64_t session, std::uint64_t run) {
    if (run == 0)
        return;
    std::lock_guard lock(mutex_);
    if (session == session_ && run <= lastEnded_)
        return; // its end has been read: none of its epochs is left on the stream
    dropped_ = Run{session, run};
}

} // namespace lyra::detail
