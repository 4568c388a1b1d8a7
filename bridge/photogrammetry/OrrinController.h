#pragma once
// The bridge's single point of contact with the photogrammetry client library. It holds the
// service, subscribes once to its connection-state and epoch signals, and relays both events to
// two replaceable callbacks; requests are made by the commands directly on `service`.
//
// Threads:
// - `statusCallback` and `epochCallback` are called on the client library's event thread (the
//   thread that emits connectionChanged and epochCaptured), one event at a time. An event that
//   arrives while its callback is empty is dropped.
// - The callbacks may be assigned from any thread at any time, also while events arrive (the UI
//   thread installs them at start-up; a later replacement is just as safe). An assignment returns
//   once the callable it replaced has finished a call in progress on the event thread, so the
//   assigning thread may then destroy what the old callable used (ReplaceableCallback.h); it
//   must therefore not be made while holding anything the running callback waits for.
// - The requests on `service` run on the caller's thread (the UI thread, the S-Mode worker).
// - Construction and destruction: the thread that owns the controller (the UI thread). Once the
//   destructor has returned, the service never calls into the controller again; the destructor
//   waits for a callback that is running on another thread, and one running on its own thread
//   (a callback that destroys the controller) finishes after it.

#include "OrrinService.h"
#include "ReplaceableCallback.h"

#include <boost/signals2/connection.hpp>

#include <memory>

class OrrinController {
public:
    // Subscribes to `service` (non-owning). The service may be destroyed before or after the
    // controller.
    explicit OrrinController(lyra::OrrinService* service);
    ~OrrinController();
    OrrinController(const OrrinController&) = delete;
    OrrinController& operator=(const OrrinController&) = delete;

    ReplaceableCallback<void(bool)> statusCallback;
    ReplaceableCallback<void(const lyraproto::TriggerEpoch*)> epochCallback;
    lyra::OrrinService* service;

private:
    struct Guard;
    std::shared_ptr<Guard> guard_;
    boost::signals2::scoped_connection statusConnection_;
    boost::signals2::scoped_connection epochConnection_;
};
