#pragma once
// The sub-services of OrrinService: each operation is one unary call with a deadline on the
// current link. A failed call (no link yet, server gone, deadline, a reply that does not parse
// or is too large, an error reported by the server) returns false and leaves the caller's
// object untouched.

#include "Link.h"
#include "RunState.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace lyra::detail {

class ConnectionStatusService final : public IOrrinConnectionStatusService {
public:
    explicit ConnectionStatusService(std::function<bool()> connected) : connected_(std::move(connected)) {}
    bool isConnected() const override { return connected_(); }

private:
    std::function<bool()> connected_;
};

// A successful stop tells the run state which run it ended, so that the event stream drops the
// epochs of that run still on their way: once stopContinuous has returned true, no epoch of the
// stopped run is emitted any more. (An emission already under way on the event thread when the
// reply arrives finishes; the stop does not wait for it, so that a caller can always stop, also
// while a slot is held up by something the caller would release afterwards.)
class DataCaptureService final : public IOrrinDataCaptureService {
public:
    DataCaptureService(LinkState& links, RunState& runs) : links_(links), runs_(runs) {}
    bool trigger(lyraproto::TriggerEpoch* epoch) override;
    bool startContinuous() override;
    bool stopContinuous() override;
    bool isContinuousRunning() const override;

private:
    LinkState& links_;
    RunState& runs_;
};

class ProjectService final : public IOrrinProjectService {
public:
    explicit ProjectService(LinkState& links) : links_(links) {}
    bool getProject(lyraproto::PhotogrammetryProject* project) override;
    std::string getName() override;
    bool getProject3DFiles(std::vector<std::string>& files) override;
    bool getCloud(const std::string& name, lyraproto::Cloud* cloud) override;
    bool runBundle() override;
    bool autoMeasure() override;

private:
    LinkState& links_;
};

// The GUI-update flag is a setting of the client: the last value asked for is kept and sent
// again by the event stream on every connection (a server that was not up yet, or restarted,
// has not got it), also when the call that asked for it failed.
class SettingsService final : public IOrrinSettingsService {
public:
    explicit SettingsService(LinkState& links) : links_(links) {}
    bool setUpdateGui(bool update) override;

    struct Setting {
        bool updateGui = false;
        std::uint64_t version = 0; // counts the changes
    };
    // The setting to send on a new connection; nullopt while none was asked for.
    std::optional<Setting> wanted() const;

private:
    LinkState& links_;
    mutable std::mutex mutex_; // guards wanted_ (never held during a call)
    std::optional<Setting> wanted_;
};

} // namespace lyra::detail
