#pragma once
// Small builders of photogrammetry messages for the bridge's tests.

#include "Project.pb.h"

#include <initializer_list>
#include <string>

namespace bridgetest {

// A 4x4 transform with a translation (in stored row-major order), or with only `count` values.
void SetTranslation(google::protobuf::RepeatedField<double>* values, double x, double y, double z,
                    int count = 16);

lyraproto::Camera* AddCamera(lyraproto::TriggerEpoch& epoch, const std::string& label, int stations);
lyraproto::ObjectTrackingInfo* AddTrackedObject(lyraproto::TriggerEpoch& epoch, const std::string& name,
                                                lyraproto::ObjectTrackingInfo::ObjectType type, bool valid);

struct PointSpec {
    std::string label;
    double x = 1, y = 2, z = 3;
    double offset = 0;
};
// A cloud whose points have the variances 4, 9 and 16 (sigmas 2, 3, 4).
lyraproto::Cloud MakeCloud(int type, const std::string& label, std::initializer_list<PointSpec> points);

lyraproto::TriggerEpoch TriangulationEpoch();

} // namespace bridgetest
