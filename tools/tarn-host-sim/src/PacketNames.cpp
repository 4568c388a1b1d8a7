/*
 * Maps a HostFrame packet field number to what that packet carries: the field numbers of its
 * collection and group names, and its packet class name. Both lookups are keyed by the HostFrame
 * field number alone.
 */
#include "PacketNames.h"

#include "host_link.pb.h"

#include <google/protobuf/descriptor.h>

#include <map>
#include <vector>

namespace tarnhostsim {

// Only the measurement names a group. The geometry and cloud packets name a collection alone
// (group 0), and any other field number, 0 included, gives {0, 0}.
PacketNameFields NameFieldsOfPacket(int hostFrameField) {
    using F = calder::HostFrame;
    switch (hostFrameField) {
    case F::kMeasurementFieldNumber:
        return {calder::TarnIPMeasurement::kCollectionNameFieldNumber,
                calder::TarnIPMeasurement::kGroupNameFieldNumber};
    case F::kGeomFrameFieldNumber:
        return {calder::TarnIPGeomFrame::kCollectionNameFieldNumber, 0};
    case F::kGeomLineFieldNumber:
        return {calder::TarnIPGeomLine::kCollectionNameFieldNumber, 0};
    case F::kGeomCircleFieldNumber:
        return {calder::TarnIPGeomCircle::kCollectionNameFieldNumber, 0};
    case F::kGeomSphereFieldNumber:
        return {calder::TarnIPGeomSphere::kCollectionNameFieldNumber, 0};
    case F::kGeomCylinderFieldNumber:
        return {calder::TarnIPGeomCylinder::kCollectionNameFieldNumber, 0};
    case F::kScanStripeCloudFieldNumber:
        return {calder::TarnIPScanStripeCloud::kCollectionNameFieldNumber, 0};
    case F::kCloudFieldNumber:
        return {calder::TarnIPCloud::kCollectionNameFieldNumber, 0};
    default:
        return {};
    }
}

// The map holds each member of the oneof that contains the measurement field, keyed by field
// number, so a packet added to that oneof is named here without a change. The static is built
// once, on the first call.
const std::string& PacketTypeName(int hostFrameField) {
    // Built once from the descriptor: every member of the packet oneof, by number.
    static const std::map<int, std::string> names = [] {
        std::map<int, std::string> out;
        const auto* oneof = calder::HostFrame::descriptor()
                                ->FindFieldByNumber(calder::HostFrame::kMeasurementFieldNumber)
                                ->containing_oneof();
        for (int i = 0; i < oneof->field_count(); ++i)
            out.emplace(oneof->field(i)->number(), oneof->field(i)->message_type()->name());
        return out;
    }();
    static const std::string unknown = "Unknown";
    const auto found = names.find(hostFrameField);
    return found != names.end() ? found->second : unknown;
}

} // namespace tarnhostsim
