/*
 * Pulls data from the photogrammetry system's project service and pushes it through the forwarding
 * controller, choosing the collection from the data settings. The project's name is stored in the
 * same settings record, so later sends can pick it up as their collection.
 */
#include "ForwardProject.h"

#include "OrrinController.h"
#include "TarnInstrumentController.h"

bool ForwardProject(OrrinController& orrin, TarnInstrumentController& forwarding) {
    lyraproto::PhotogrammetryProject project;
    if (orrin.service == nullptr || !orrin.service->projectService()->getProject(&project))
        return false;

    std::string collection;
    // Storing the label and reading the collection in one edit means the collection already holds
    // this project's name when use_orrin_collection is set.
    forwarding.EditSettings([&](TarnDataSettings& s) {
        s.orrin_project_name = project.label();
        collection = s.use_orrin_collection ? s.orrin_project_name : s.collection;
    });
    // Only the first cloud, as points whatever its type; the cameras after it.
    if (project.cloud_size() > 0)
        forwarding.SendCloudAsPoints(project.cloud(0), collection);
    forwarding.SendCameraFrames(project.camera());
    return true;
}

bool ForwardFile(OrrinController& orrin, TarnInstrumentController& forwarding, const std::string& name) {
    lyraproto::Cloud cloud;
    auto& project = *orrin.service->projectService();
    if (!project.getCloud(name, &cloud))
        return false;
    const TarnDataSettings settings = forwarding.ReadSettings();
    // The name is asked of the project directly here, and orrin_project_name is left unchanged.
    forwarding.SendCloudAsPoints(cloud,
                                 settings.use_orrin_collection ? project.getName() : settings.collection);
    return true;
}

void TakeProjectName(OrrinController& orrin, TarnInstrumentController& forwarding) {
    const std::string name = orrin.service->projectService()->getName();
    forwarding.EditSettings([&](TarnDataSettings& s) { s.orrin_project_name = name; });
}
