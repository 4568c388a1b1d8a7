/*
 * Turns the photogrammetry system's epochs, clouds and camera stations into calls on the host
 * instrument, applying the naming rules of the shared data settings. Each public send takes mutex
 * and asks LinkUpLocked whether the host link is up. It then either counts an undelivered send or
 * hands over to a Locked variant that expects the lock held. Those variants read settings fields
 * such as probe_label and pt_group and advance them. Tallies sit under a second mutex, so Count
 * and Tally can run from inside the main lock. Exclusion patterns are rebuilt from the settings
 * for each cloud or check.
 */
#include "TarnInstrumentController.h"

#include "NamingRules.h"

#include "TarnInstrument.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace {

constexpr int kTriangulation = lyraproto::Cloud::TRIANGULATION; // 2
constexpr int kProbe = lyraproto::Cloud::PROBE;                 // 3
constexpr int kLumidot = lyraproto::Cloud::LUMIDOT;             // 4
constexpr const char* kTriangulationEpoch = "TriangulationEpoch";

// A frame from 16 stored values in their order; false when fewer are there. A frame made up of
// whatever lies behind a short field would put a wrong pose into the host.
bool FrameFrom(const google::protobuf::RepeatedField<double>& values, Tarnxform& frame) {
    if (values.size() < 16)
        return false;
    // Row-major: value 5 goes to row 1, column 1, and values past the sixteenth are ignored.
    for (int i = 0; i < 16; ++i)
        frame.m[i / 4][i % 4] = values[i];
    return true;
}

// The standard deviations from the covariance's diagonal. A covariance that is missing, or too
// short to hold a variance, counts as zero there, as an absent field does everywhere in the
// schema.
Tarnvector UncertaintyOf(const lyraproto::ObjectPoint& point) {
    const auto& c = point.covariance();
    // Indices 0, 4 and 8 are the diagonal of a row-major 3x3 matrix, so a covariance of five
    // values yields {sqrt(c0), sqrt(c4), 0}.
    const auto variance = [&](int index) { return index < c.size() ? c[index] : 0.0; };
    return Tarnvector{std::sqrt(variance(0)), std::sqrt(variance(4)), std::sqrt(variance(8))};
}

} // namespace

// The exclusion patterns of one test: the record's text split at commas, and again at blanks.
struct TarnInstrumentController::Patterns {
    // Copied from use_exclude_wildcards; when false, both lists stay empty and only the
    // probe-helper rule in Excludes applies.
    bool active = false;
    std::vector<std::string> byComma;
    std::vector<std::string> byBlank;

    explicit Patterns(const TarnDataSettings& s) : active(s.use_exclude_wildcards) {
        if (active) {
            byComma = SplitString(s.exclude_wildcards, ',');
            // Both splittings are kept. "A*,B*" yields A* and B* from the comma list and the whole
            // text from the blank list. An empty token, as from "a,,b", matches only an empty
            // name.
            byBlank = SplitString(s.exclude_wildcards, ' ');
        }
    }

    bool Excludes(int cloudType, const std::string& name) const {
        if (active) {
            // The first pattern in either list that matches the whole name excludes the point.
            for (const auto* list : {&byComma, &byBlank})
                for (const std::string& pattern : *list)
                    if (WildcardMatch(name, pattern))
                        return true;
        }
        // Probe points without a proper name are the photogrammetry system's helpers.
        return cloudType == kProbe && (name.empty() || name.front() == '_');
    }
};

// startTime is taken here and is the zero point of every tracked-object timestamp.
TarnInstrumentController::TarnInstrumentController(TarnInstrument* tarnInstrument,
                                                   TarnDataSettings* dataSettings)
    : instrument(tarnInstrument), settings(dataSettings), startTime(std::chrono::steady_clock::now()) {}

bool TarnInstrumentController::IsExcluded(int cloudType, const std::string& name) const {
    // Builds the patterns afresh on each call, splitting the text again each time.
    return Patterns(*settings).Excludes(cloudType, name);
}

TarnDataSettings TarnInstrumentController::ReadSettings() const {
    std::lock_guard lock(mutex);
    // Returns a copy, so the caller can go on using it after the lock is released.
    return *settings;
}

std::string TarnInstrumentController::CurrentCollection() const {
    std::lock_guard lock(mutex);
    return settings->use_orrin_collection ? settings->orrin_project_name : settings->collection;
}

ForwardingTally TarnInstrumentController::Tally() const {
    std::lock_guard lock(tallyMutex_);
    return tally_;
}

// One function serves every counter through a pointer to member: Count(&ForwardingTally::points,
// 40) adds 40 to points.
void TarnInstrumentController::Count(std::uint64_t ForwardingTally::*field, std::uint64_t n) {
    std::lock_guard lock(tallyMutex_);
    tally_.*field += n;
}

double TarnInstrumentController::SecondsSinceStart() const {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    const auto now = duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const auto start = duration_cast<microseconds>(startTime.time_since_epoch());
    // Microseconds from construction to now, scaled to seconds: 2,500,000 microseconds gives 2.5.
    return static_cast<double>((now - start).count()) * 0.000001;
}

// Called with mutex held. It logs only when the link state changes. The tally snapshot taken at
// the drop lets the recovery message report a difference: with 5 undelivered epochs at the drop
// and 12 on return, it reports 7.
bool TarnInstrumentController::LinkUpLocked() {
    const bool up = instrument->IsConnectedToTarn();
    if (!up && !linkDown_) {
        linkDown_ = true;
        atLinkDown_ = Tally();
        spdlog::warn("Tarn host link down: measurements are not delivered until it is back");
    } else if (up && linkDown_) {
        linkDown_ = false;
        const ForwardingTally now = Tally();
        spdlog::warn("Tarn host link back: {} epochs and {} other sends were not delivered while it was down",
                     now.undeliveredEpochs - atLinkDown_.undeliveredEpochs,
                     now.undeliveredSends - atLinkDown_.undeliveredSends);
    }
    return up;
}

void TarnInstrumentController::OnTriggerEpoch(const lyraproto::TriggerEpoch& epoch) {
    // Which field names the collection is decided once for the whole epoch; its text is read at
    // each step.
    bool fromProject = false;
    {
        std::lock_guard lock(mutex);
        // An epoch that arrives while the link is down is counted once as a whole, and nothing of
        // it is sent.
        if (!LinkUpLocked()) {
            Count(&ForwardingTally::undeliveredEpochs);
            return;
        }
        fromProject = settings->use_orrin_collection;
        Count(&ForwardingTally::epochs);
    }
    // Called only while mutex is held further down, so each send reads the text that is current at
    // that moment.
    const auto collection = [&] { return fromProject ? settings->orrin_project_name : settings->collection; };

    // The lock is released before this call because SendCameraFrames takes it itself and checks
    // the link again.
    SendCameraFrames(epoch.camera());

    {
        std::lock_guard lock(mutex);
        // The link is checked again only when there are tracked objects to send. If it has
        // dropped, the batch counts as one undelivered send and the epoch's clouds are not
        // attempted.
        if (epoch.object_tracking_size() > 0 && !LinkUpLocked()) {
            Count(&ForwardingTally::undeliveredSends);
            return;
        }
        for (const lyraproto::ObjectTrackingInfo& object : epoch.object_tracking()) {
            if (object.type() != lyraproto::ObjectTrackingInfo::CLOUD)
                continue;
            // Each object frame carries its own timestamp, in seconds since this controller was
            // built.
            const double seconds = SecondsSinceStart();
            if (!object.transformation().valid())
                continue;
            Tarnxform frame;
            if (!FrameFrom(object.transformation().matrix(), frame)) {
                Count(&ForwardingTally::skipped);
                spdlog::warn("Tracked object '{}' left out: its matrix holds {} values instead of 16",
                             object.name(), object.transformation().matrix_size());
                continue;
            }
            instrument->SendFrameDataToTarn(frame, seconds, false, true, true, object.name(), collection(),
                                            {""}, 0.0, 0.0);
            Count(&ForwardingTally::objectFrames);
        }
    }

    // Clouds are forwarded only from epochs with exactly this label; other epochs stop after
    // cameras and tracked objects.
    if (epoch.label() != kTriangulationEpoch)
        return;
    for (const lyraproto::Cloud& cloud : epoch.cloud()) {
        const int type = cloud.cloud_type();
        // Other cloud types are skipped without being counted.
        if (type != kTriangulation && type != kProbe && type != kLumidot)
            continue;
        // The lock and the link check are taken per cloud, so a drop midway counts each remaining
        // cloud as an undelivered send.
        std::lock_guard lock(mutex);
        if (!LinkUpLocked()) {
            Count(&ForwardingTally::undeliveredSends);
            continue;
        }
        // Lumidot clouds go as a bare point cloud only when send_lumidot_as_cloud is set; every
        // other accepted type goes as named points.
        if (type == kLumidot && settings->send_lumidot_as_cloud)
            SendCloudAsPointCloudLocked(cloud, collection());
        else
            SendCloudAsPointsLocked(cloud, collection());
    }
}

void TarnInstrumentController::SendCameraFrames(
    const google::protobuf::RepeatedPtrField<lyraproto::Camera>& cameras) {
    std::lock_guard lock(mutex);
    if (!LinkUpLocked()) {
        Count(&ForwardingTally::undeliveredSends);
        return;
    }
    SendCameraFramesLocked(cameras);
}

void TarnInstrumentController::SendCameraFramesLocked(
    const google::protobuf::RepeatedPtrField<lyraproto::Camera>& cameras) {
    // These are parallel lists with one entry per station, named by its camera's label. A camera
    // with three stations contributes three frames under the same name.
    std::vector<Tarnxform> frames;
    std::vector<std::string> names;
    for (const lyraproto::Camera& camera : cameras) {
        for (const lyraproto::Station& station : camera.station()) {
            Tarnxform frame;
            if (!FrameFrom(station.transform(), frame)) {
                Count(&ForwardingTally::skipped);
                spdlog::warn("A station of camera '{}' left out: its transform holds {} values instead of 16",
                             camera.label(), station.transform_size());
                continue;
            }
            frames.push_back(frame);
            names.push_back(camera.label());
        }
    }
    std::vector<std::int64_t> ids;
    Count(&ForwardingTally::stationFrames, frames.size());
    // The call is made even when no station survived, with empty lists; stationFrames counts only
    // the frames actually kept.
    instrument->SendMultipleInstFramesToTarn(frames, names, ids);
}

void TarnInstrumentController::SendCloudAsPoints(const lyraproto::Cloud& cloud,
                                                 const std::string& collection) {
    std::lock_guard lock(mutex);
    if (!LinkUpLocked()) {
        Count(&ForwardingTally::undeliveredSends);
        return;
    }
    SendCloudAsPointsLocked(cloud, collection);
}

void TarnInstrumentController::SendCloudAsPointsLocked(const lyraproto::Cloud& cloud,
                                                       const std::string& collection) {
    const int type = cloud.cloud_type();
    const Patterns patterns(*settings);
    // Probe points get names from probe_label unless use_orrin_probe_label keeps the system's own
    // labels.
    const bool probeNames = type == kProbe && !settings->use_orrin_probe_label;

    std::vector<Tarnvector> positions;
    std::vector<Tarnvector> directions;
    std::vector<Tarnvector> uncertainties;
    std::vector<std::string> names;
    const auto count = static_cast<std::size_t>(cloud.point_size());
    positions.reserve(count);
    directions.reserve(count);
    uncertainties.reserve(count);
    names.reserve(count);
    // One offset goes with the whole array, taken from the last kept probe point; it stays 0 for
    // other cloud types.
    double probeOffset = 0.0;
    for (const lyraproto::ObjectPoint& point : cloud.point()) {
        if (patterns.Excludes(type, point.label()))
            continue;
        if (type == kProbe)
            probeOffset = point.offset();
        positions.push_back(Tarnvector{point.x(), point.y(), point.z()});
        // No direction is known, so each point's direction is a zero vector.
        directions.push_back(Tarnvector{});
        uncertainties.push_back(UncertaintyOf(point));
        // Each kept point takes the current label and then advances it. With probe_label "P7",
        // three points are named P7, P8 and P9, and the settings are left at P10. Excluded points
        // use up no name.
        if (probeNames) {
            names.push_back(settings->probe_label);
            settings->probe_label = IncrementName(settings->probe_label);
        } else {
            names.push_back(point.label());
        }
    }
    // The group is fixed before sending and advanced only afterwards. With pt_group "Group9" and
    // inc_pt_group set, this cloud goes under Group9 and the next one under Group10.
    const std::string group = PointGroupLocked(cloud);
    Count(&ForwardingTally::pointClouds);
    Count(&ForwardingTally::points, positions.size());
    instrument->SendIJKUncertPointWithNamesArrayToTarn(positions, directions, uncertainties, std::move(names),
                                                       probeOffset, 0.0, group, collection);
    AdvancePointGroupLocked(group);
}

void TarnInstrumentController::SendCloudAsPointCloud(const lyraproto::Cloud& cloud,
                                                     const std::string& collection) {
    std::lock_guard lock(mutex);
    if (!LinkUpLocked()) {
        Count(&ForwardingTally::undeliveredSends);
        return;
    }
    SendCloudAsPointCloudLocked(cloud, collection);
}

void TarnInstrumentController::SendCloudAsPointCloudLocked(const lyraproto::Cloud& cloud,
                                                           const std::string& collection) {
    const int type = cloud.cloud_type();
    const Patterns patterns(*settings);
    // Only positions go out in this form; labels serve only for exclusion.
    std::vector<Tarnvector> points;
    points.reserve(static_cast<std::size_t>(cloud.point_size()));
    for (const lyraproto::ObjectPoint& point : cloud.point())
        if (!patterns.Excludes(type, point.label()))
            points.push_back(Tarnvector{point.x(), point.y(), point.z()});
    const std::string group = PointGroupLocked(cloud);
    Count(&ForwardingTally::cloudClouds);
    Count(&ForwardingTally::cloudPoints, points.size());
    instrument->SendPointCloudToTarn(points, group, collection);
    AdvancePointGroupLocked(group);
}

std::string TarnInstrumentController::PointGroupLocked(const lyraproto::Cloud& cloud) const {
    // With use_orrin_pt_group set, the cloud's own label is the group, and AdvancePointGroupLocked
    // then leaves the settings untouched.
    return settings->use_orrin_pt_group ? cloud.label() : settings->pt_group;
}

void TarnInstrumentController::AdvancePointGroupLocked(const std::string& used) {
    // Advances from the name just used, which in both callers equals pt_group.
    if (!settings->use_orrin_pt_group && settings->inc_pt_group)
        settings->pt_group = IncrementName(used);
}
