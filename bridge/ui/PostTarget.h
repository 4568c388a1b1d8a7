#pragma once
// A window that other threads post to, and that may be destroyed while they still hold it.
// Callbacks of the client library (connection changes, the end of a continuous run) capture a
// shared PostTarget instead of the window itself: once the window has detached it, a late
// callback posts nowhere instead of into a destroyed object.
//
// Threads: Post from any thread; Detach on the window's thread, before the window goes. A post
// that runs while Detach is called finishes first (the lock), and the window's pending messages
// are dropped with it.

#include "framework/WindowMessages.h"

#include <QObject>

#include <memory>
#include <mutex>

namespace ui {

class PostTarget {
public:
    explicit PostTarget(QObject* window) : window_(window) {}

    static std::shared_ptr<PostTarget> For(QObject* window) { return std::make_shared<PostTarget>(window); }

    // False when the window has gone.
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        std::lock_guard lock(mutex_);
        return window_ != nullptr && framework::PostMessage(window_, message, wParam, lParam);
    }

    void Detach() {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

private:
    std::mutex mutex_; // a post never overlaps the window's going
    QObject* window_;
};

} // namespace ui
