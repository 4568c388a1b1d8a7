#pragma once
// A callback that one thread may replace while another thread calls it.
//
//     ReplaceableCallback<void(bool)> onChange;
//     onChange = [](bool up) { ... };   // install or replace, from any thread
//     onChange = nullptr;               // remove: later calls are dropped
//     onChange(true);                   // from any thread; false when nothing is installed
//
// A call runs the callable that was installed when it began. An assignment installs the new
// callable for every call that begins after it and returns only once no call of the callable it
// replaced is still running on another thread; the replaced callable is released before the
// assignment returns. So once `callback = ...` has returned, nothing runs the old callable any
// more, and its owner may destroy what the old callable captured or points to. Without that wait
// an assignment could return while the old callable still ran on the event thread, and the
// caller, seeing it replaced, would free what it was using.
//
// The price of that guarantee is the wait: an assignment lasts as long as a call in progress on
// another thread, so it must not be made while holding anything that call waits for (a lock the
// callable takes, a thread it waits on). A callable that replaces itself (or is replaced by
// whatever it calls, on its own thread) is not waited for, which would wait forever; it finishes
// its call and is released when that call returns.
//
// Destruction is the owner's business: it must make sure that no call runs or begins (see
// OrrinController, whose destructor shuts its event slots out first).

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <typename Signature>
class ReplaceableCallback;

template <typename... Args>
class ReplaceableCallback<void(Args...)> {
public:
    using Function = std::function<void(Args...)>;

    ReplaceableCallback() = default;
    ReplaceableCallback(const ReplaceableCallback&) = delete;
    ReplaceableCallback& operator=(const ReplaceableCallback&) = delete;

    // Installs `function` (an empty one removes the callable) and waits as described above.
    ReplaceableCallback& operator=(Function function) {
        std::shared_ptr<Installed> fresh;
        if (function)
            fresh = std::make_shared<Installed>(std::move(function));
        std::shared_ptr<Installed> old;
        {
            std::unique_lock lock(mutex_);
            old = std::exchange(current_, std::move(fresh));
            if (old) {
                const auto self = std::this_thread::get_id();
                const auto own = std::count(old->callers.begin(), old->callers.end(), self);
                idle_.wait(lock, [&] { return static_cast<std::ptrdiff_t>(old->callers.size()) <= own; });
            }
        }
        // Released here (the lock is not held: its destructor may run anything), unless a call on
        // this very thread still holds it.
        old.reset();
        return *this;
    }

    // Removes the callable; also what `callback = {}` means.
    ReplaceableCallback& operator=(std::nullptr_t) { return *this = Function(); }

    explicit operator bool() const {
        std::lock_guard lock(mutex_);
        return current_ != nullptr;
    }

    // Runs the installed callable with `args`; false when none is installed (the call is
    // dropped). An exception of the callable passes through.
    bool operator()(Args... args) const {
        std::shared_ptr<Installed> installed;
        {
            std::lock_guard lock(mutex_);
            if (!current_)
                return false;
            installed = current_;
            installed->callers.push_back(std::this_thread::get_id());
        }
        const Leave leave{*this, *installed};
        installed->function(std::forward<Args>(args)...);
        return true;
    }

private:
    struct Installed {
        explicit Installed(Function f) : function(std::move(f)) {}
        const Function function;
        std::vector<std::thread::id> callers; // one entry per call in progress; under mutex_
    };

    // Ends one call: takes its entry out and wakes an assignment that waits for it.
    struct Leave {
        const ReplaceableCallback& owner;
        Installed& installed;
        ~Leave() {
            std::lock_guard lock(owner.mutex_);
            auto& callers = installed.callers;
            callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
            owner.idle_.notify_all();
        }
    };

    // Guards current_ and the callers of every installed callable; never held during a call.
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    std::shared_ptr<Installed> current_;
};
