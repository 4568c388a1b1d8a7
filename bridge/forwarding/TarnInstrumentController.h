#pragma once
// The forwarding controller: turns photogrammetry results into host measurements. Camera stations
// and tracked objects go to the host as frames, cloud points as named points or as one point
// cloud, through the SDK instrument, named and filtered by the shared data settings.
//
// Nothing is handed to the SDK while the host link is down: the step is counted as undelivered and
// the names do not advance, so the host's names stay in step with what it received.
//
// Threads: epochs arrive on the UI thread (single trigger), on the client library's event thread
// (continuous capture) and on the S-Mode worker (project after automeasure or bundle). `mutex`
// serialises every SDK send and every read and write of the shared settings record: each sending
// step takes it for its whole duration, never for a whole epoch and never twice on one thread, so
// other threads' steps may fall between the steps of one epoch. The operator interface reads and
// edits the record only through ReadSettings/EditSettings, which take the same lock, so the record
// is never read and written at once.

#include "SettingsRecords.h"

#include "Project.pb.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TarnInstrument;

// What the controller has handed to the SDK since it was created.
struct ForwardingTally {
    std::uint64_t epochs = 0;        // OnTriggerEpoch calls
    std::uint64_t stationFrames = 0; // camera-station frames
    std::uint64_t objectFrames = 0;  // tracked-object frames
    std::uint64_t pointClouds = 0;   // clouds sent as named points
    std::uint64_t points = 0;        // named points
    std::uint64_t cloudClouds = 0;   // clouds sent as one point cloud
    std::uint64_t cloudPoints = 0;   // points in those
    std::uint64_t skipped = 0;       // frames left out because their matrix was incomplete
    // Not handed to the SDK because the host link was down (the SDK would drop them unseen, and the
    // names would advance past measurements the host never got): whole epochs, and single sends
    // (a cloud, a station list, a project's parts, or the rest of an epoch whose link fell).
    std::uint64_t undeliveredEpochs = 0;
    std::uint64_t undeliveredSends = 0;
};

class TarnInstrumentController {
public:
    // Neither is owned; both outlive the controller.
    TarnInstrumentController(TarnInstrument* instrument, TarnDataSettings* settings);
    TarnInstrumentController(const TarnInstrumentController&) = delete;
    TarnInstrumentController& operator=(const TarnInstrumentController&) = delete;

    // Forwards one epoch: all camera stations in one call, one frame per valid tracked cloud
    // object, and for a "TriangulationEpoch" its triangulation, probe and LUMIDOT clouds.
    void OnTriggerEpoch(const lyraproto::TriggerEpoch& epoch);
    void SendCameraFrames(const google::protobuf::RepeatedPtrField<lyraproto::Camera>& cameras);
    void SendCloudAsPoints(const lyraproto::Cloud& cloud, const std::string& collection);
    void SendCloudAsPointCloud(const lyraproto::Cloud& cloud, const std::string& collection);
    // With the lock held: whether the point must not be forwarded.
    bool IsExcluded(int cloudType, const std::string& name) const;

    // The operator's view of the shared record: a copy, and an edit made under the lock.
    TarnDataSettings ReadSettings() const;
    template <typename Edit>
    void EditSettings(Edit&& edit) {
        std::lock_guard lock(mutex);
        edit(*settings);
    }
    // The collection the forwarding would use now (orrin_project_name or collection).
    std::string CurrentCollection() const;
    // Never waits for a send: a host that stopped reading holds up the forwarding, not its report.
    ForwardingTally Tally() const;

    TarnInstrument* instrument;
    // Plain and non-recursive: a step that took it never calls another step.
    mutable std::mutex mutex;
    TarnDataSettings* settings;
    const std::chrono::steady_clock::time_point startTime;

private:
    struct Patterns;
    // The step bodies, with the lock held.
    void SendCameraFramesLocked(const google::protobuf::RepeatedPtrField<lyraproto::Camera>& cameras);
    void SendCloudAsPointsLocked(const lyraproto::Cloud& cloud, const std::string& collection);
    void SendCloudAsPointCloudLocked(const lyraproto::Cloud& cloud, const std::string& collection);
    std::string PointGroupLocked(const lyraproto::Cloud& cloud) const;
    void AdvancePointGroupLocked(const std::string& used);
    double SecondsSinceStart() const;
    // Whether the host link is up; notes a change in the log. With the lock held.
    bool LinkUpLocked();

    void Count(std::uint64_t ForwardingTally::*field, std::uint64_t n = 1);

    mutable std::mutex tallyMutex_; // guards tally_ alone, taken for a moment under or without `mutex`
    ForwardingTally tally_;
    bool linkDown_ = false;      // the last check found the link down
    ForwardingTally atLinkDown_; // the tally when it went down, for the report when it is back
};
