/*
 * Builds the protobuf messages that the bridge tests feed in: epochs with cameras and tracked
 * objects, and clouds of points. Builders either append to a given epoch and return the new
 * element, or return a fresh message. Transforms are filled through SetTranslation.
 */
#include "EpochBuilder.h"

namespace bridgetest {

void SetTranslation(google::protobuf::RepeatedField<double>* values, double x, double y, double z,
                    int count) {
    // Row-major, with the translation in the last column; a count of 12 drops the bottom row 0, 0,
    // 0, 1.
    const double m[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
    values->Clear();
    for (int i = 0; i < count; ++i)
        values->Add(m[i]);
}

lyraproto::Camera* AddCamera(lyraproto::TriggerEpoch& epoch, const std::string& label, int stations) {
    lyraproto::Camera* camera = epoch.add_camera();
    camera->set_label(label);
    for (int i = 0; i < stations; ++i)
        SetTranslation(camera->add_station()->mutable_transform(), 25.4 * (i + 1), 0, 0);
    return camera;
}

lyraproto::ObjectTrackingInfo* AddTrackedObject(lyraproto::TriggerEpoch& epoch, const std::string& name,
                                                lyraproto::ObjectTrackingInfo::ObjectType type, bool valid) {
    lyraproto::ObjectTrackingInfo* object = epoch.add_object_tracking();
    object->set_name(name);
    object->set_type(type);
    object->mutable_transformation()->set_valid(valid);
    // The translation is the same whether or not the transformation is flagged valid.
    SetTranslation(object->mutable_transformation()->mutable_matrix(), 0, 50.8, 0);
    return object;
}

lyraproto::Cloud MakeCloud(int type, const std::string& label, std::initializer_list<PointSpec> points) {
    lyraproto::Cloud cloud;
    cloud.set_label(label);
    cloud.set_cloud_type(static_cast<lyraproto::Cloud::CloudType>(type));
    for (const PointSpec& given : points) {
        lyraproto::ObjectPoint* p = cloud.add_point();
        p->set_label(given.label);
        p->set_x(given.x);
        p->set_y(given.y);
        p->set_z(given.z);
        p->set_offset(given.offset);
        // A row-major 3x3 covariance whose diagonal is 4, 9 and 16, with zeros elsewhere.
        for (double v : {4.0, 0.0, 0.0, 0.0, 9.0, 0.0, 0.0, 0.0, 16.0})
            p->add_covariance(v);
    }
    return cloud;
}

lyraproto::TriggerEpoch TriangulationEpoch() {
    lyraproto::TriggerEpoch epoch;
    epoch.set_label("TriangulationEpoch");
    return epoch;
}

} // namespace bridgetest
