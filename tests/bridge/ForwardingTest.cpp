// Epochs, clouds and projects forwarded through the real SDK to the in-process host simulator:
// what the host receives, in which writes and in which order, and how the names advance.

#include "EpochBuilder.h"
#include "HostLinkFixture.h"
#include "TestApplication.h"

#include "ForwardProject.h"
#include "OrrinController.h"
#include "OrrinService.h"
#include "TarnInstrumentController.h"
#include "orrinsim/Simulator.h"

#include <QJsonArray>

#include <gmock/gmock.h>

namespace {

using namespace bridgetest;
using sendertest::kInchPerMm;

// Cloud type codes handed to MakeCloud. EachCloudTypeTakesItsForm shows what each one becomes. 4
// goes out as one TarnIPCloud when send_lumidot_as_cloud is set and as measurements otherwise. 2
// and 3 always go as measurements. 1, 5, an unset 0 or an unknown 17 send nothing.
constexpr int kDriver = 1, kTriangulation = 2, kProbe = 3, kLumidot = 4, kTemplate = 5;

// Reduces each received frame to its "type" string, so the whole sequence from a forward can be
// matched in order with one ElementsAre. A frame without that field adds an empty string.
std::vector<std::string> Types(const std::vector<QJsonObject>& frames) {
    std::vector<std::string> types;
    for (const QJsonObject& f : frames)
        types.push_back(f["type"].toString().toStdString());
    return types;
}

// The host's batch number for each frame. Tests read equal numbers as frames that arrived in the
// same write, and a larger number as a later write.
std::vector<int> Batches(const std::vector<QJsonObject>& frames) {
    std::vector<int> batches;
    for (const QJsonObject& f : frames)
        batches.push_back(f["batch"].toInt());
    return batches;
}

// The same projection for any string field, such as targetName, groupName or collectionName. The
// result lines up one to one with the frames passed in.
std::vector<std::string> Strings(const std::vector<QJsonObject>& frames, const char* field) {
    std::vector<std::string> values;
    for (const QJsonObject& f : frames)
        values.push_back(f[field].toString().toStdString());
    return values;
}

// Each test gets a fresh controller bound to the fixture's instrument and, by pointer, to this
// fixture's settings. A test that edits settings after SetUp therefore changes the very next
// forward without rebuilding the controller.
class ForwardingTest : public sendertest::HostLinkFixture {
protected:
    void SetUp() override {
        HostLinkFixture::SetUp();
        // With the fixture's other defaults, object frames and points carry "Project1" as their
        // collectionName, as the first test checks.
        settings.orrin_project_name = "Project1";
        controller = std::make_unique<TarnInstrumentController>(&Instrument(), &settings);
    }
    void TearDown() override {
        // The controller is released first so it never outlives the instrument it was given from
        // the base fixture.
        controller.reset();
        HostLinkFixture::TearDown();
    }

    // Forwards the epoch and returns what reached the host.
    std::vector<QJsonObject> Forward(const lyraproto::TriggerEpoch& epoch) {
        controller->OnTriggerEpoch(epoch);
        return Drain();
    }

    TarnDataSettings settings;
    std::unique_ptr<TarnInstrumentController> controller;
};

// The three kinds go out in a fixed order and in separate writes: the station list, then the
// tracked-object frames, then the cloud's points.
TEST_F(ForwardingTest, ATriangulationEpochGoesOutAsStationsThenObjectsThenClouds) {
    lyraproto::TriggerEpoch epoch = TriangulationEpoch();
    AddCamera(epoch, "Cam1", 2);
    AddTrackedObject(epoch, "Fixture", lyraproto::ObjectTrackingInfo::CLOUD, true);
    *epoch.add_cloud() = MakeCloud(kTriangulation, "Triangulation1", {{"T1"}, {"T2"}, {"T3"}});

    const auto frames = Forward(epoch);
    ASSERT_THAT(Types(frames),
                ::testing::ElementsAre("TarnIPNetworkElementList", "TarnIPGeomFrame", "TarnIPMeasurement",
                                       "TarnIPMeasurement", "TarnIPMeasurement"));
    // Strictly rising batches between the kinds prove three writes. Equal batches on the first and
    // last point prove that all three points share one write.
    const auto batches = Batches(frames);
    EXPECT_LT(batches[0], batches[1]);
    EXPECT_LT(batches[1], batches[2]);
    EXPECT_EQ(batches[2], batches[4]) << "the cloud's points go out in one write";

    const QJsonArray elements = frames[0]["elements"].toArray();
    // AddCamera with 2 yields two stations, both listed under the camera's name, so one camera
    // gives two elements.
    ASSERT_EQ(elements.size(), 2);
    EXPECT_EQ(elements[0].toObject()["name"].toString(), "Cam1");
    EXPECT_EQ(elements[1].toObject()["name"].toString(), "Cam1");
    // Lengths reach the host in inches: 50.8 mm / 25.4 = 2.0.
    EXPECT_DOUBLE_EQ(elements[1].toObject()["matrix"].toArray()[3].toDouble(), 2.0); // 50.8 mm

    EXPECT_EQ(frames[1]["name"].toString(), "Fixture");
    EXPECT_EQ(frames[1]["collectionName"].toString(), "Project1");
    EXPECT_DOUBLE_EQ(frames[1]["transform"].toArray()[7].toDouble(), 2.0);
    EXPECT_EQ(frames[1]["flagA"].toInt(), 0);
    EXPECT_EQ(frames[1]["flagB"].toInt(), 1);
    EXPECT_EQ(frames[1]["flagD"].toInt(), 1);

    // Everything after the station list and the single object frame is a point: one frame per
    // target, in cloud order.
    const std::vector<QJsonObject> points(frames.begin() + 2, frames.end());
    EXPECT_THAT(Strings(points, "targetName"), ::testing::ElementsAre("T1", "T2", "T3"));
    EXPECT_THAT(Strings(points, "groupName"), ::testing::Each("Triangulation1"));
    EXPECT_THAT(Strings(points, "collectionName"), ::testing::Each("Project1"));
    // Each measurement frame carries its values in data[0]. MakeCloud's default point values are
    // given in millimetres and come back multiplied by kInchPerMm; a z of 3 mm, for example, is
    // sent as 3 * kInchPerMm.
    const QJsonObject data = points[0]["data"].toArray()[0].toObject();
    EXPECT_DOUBLE_EQ(data["position"].toArray()[2].toDouble(), 3 * kInchPerMm);
    EXPECT_DOUBLE_EQ(data["uncertainty"].toArray()[0].toDouble(), 2 * kInchPerMm);
    EXPECT_DOUBLE_EQ(data["uncertainty"].toArray()[1].toDouble(), 3 * kInchPerMm);
    EXPECT_DOUBLE_EQ(data["uncertainty"].toArray()[2].toDouble(), 4 * kInchPerMm);
    // Triangulated points carry no probing direction and a zero probe radius. Only the probe cloud
    // test below gets a radius filled in.
    EXPECT_EQ(data["probingDirection"].toObject()["direction"].toArray(), (QJsonArray{0, 0, 0}));
    EXPECT_DOUBLE_EQ(points[0]["probeRadius"].toDouble(), 0.0);

    // The tally counts items separately: both stations, the one object frame and each of the three
    // points, against a single epoch.
    const ForwardingTally tally = controller->Tally();
    EXPECT_EQ(tally.epochs, 1u);
    EXPECT_EQ(tally.stationFrames, 2u);
    EXPECT_EQ(tally.objectFrames, 1u);
    EXPECT_EQ(tally.points, 3u);
}

TEST_F(ForwardingTest, OnlyTheExactTriangulationLabelForwardsClouds) {
    // The label must match exactly. A trailing space, a different case, an empty label or another
    // label all hold the cloud back, while the stations and the object frame still go out each
    // time.
    for (const char* label : {"TriangulationEpoch ", "triangulationepoch", "", "ProbeEpoch"}) {
        SCOPED_TRACE(label);
        lyraproto::TriggerEpoch epoch;
        epoch.set_label(label);
        AddCamera(epoch, "Cam1", 1);
        AddTrackedObject(epoch, "Fixture", lyraproto::ObjectTrackingInfo::CLOUD, true);
        *epoch.add_cloud() = MakeCloud(kTriangulation, "Triangulation1", {{"T1"}});
        EXPECT_THAT(Types(Forward(epoch)),
                    ::testing::ElementsAre("TarnIPNetworkElementList", "TarnIPGeomFrame"));
    }
}

TEST_F(ForwardingTest, AnEpochWithoutCamerasStillSendsOneEmptyStationList) {
    // Even with no camera a station list goes out, so every forwarded epoch produces exactly one
    // TarnIPNetworkElementList. The program tests count epochs by that frame.
    const auto frames = Forward(TriangulationEpoch());
    ASSERT_THAT(Types(frames), ::testing::ElementsAre("TarnIPNetworkElementList"));
    EXPECT_TRUE(frames[0]["elements"].toArray().isEmpty());
}

// Only a CLOUD-type object with a valid, full transform becomes a frame. Six objects are left out
// here, but only the short matrix counts as skipped; the wrong types and the invalid or unset
// transforms are dropped without being counted.
TEST_F(ForwardingTest, OnlyValidTrackedCloudObjectsBecomeFrames) {
    lyraproto::TriggerEpoch epoch = TriangulationEpoch();
    AddTrackedObject(epoch, "Probe", lyraproto::ObjectTrackingInfo::PROBE, true);
    AddTrackedObject(epoch, "Instrument", lyraproto::ObjectTrackingInfo::INSTRUMENT, true);
    AddTrackedObject(epoch, "Scalebar", lyraproto::ObjectTrackingInfo::SCALEBAR, true);
    AddTrackedObject(epoch, "Invalid", lyraproto::ObjectTrackingInfo::CLOUD, false);
    // No transformation at all reads as an invalid one.
    epoch.add_object_tracking()->set_name("Unset");
    // A matrix too short to be a pose is left out rather than completed with made-up values.
    SetTranslation(AddTrackedObject(epoch, "Short", lyraproto::ObjectTrackingInfo::CLOUD, true)
                       ->mutable_transformation()
                       ->mutable_matrix(),
                   0, 1, 0, 15);
    AddTrackedObject(epoch, "Good", lyraproto::ObjectTrackingInfo::CLOUD, true);

    const auto frames = Forward(epoch);
    ASSERT_THAT(Types(frames), ::testing::ElementsAre("TarnIPNetworkElementList", "TarnIPGeomFrame"));
    EXPECT_EQ(frames[1]["name"].toString(), "Good");
    EXPECT_EQ(controller->Tally().skipped, 1u);
}

// A station whose transform is too short is dropped from the element list entirely, name included,
// while the other camera's station still goes.
TEST_F(ForwardingTest, AStationWithAShortTransformIsLeftOutWithItsName) {
    lyraproto::TriggerEpoch epoch = TriangulationEpoch();
    SetTranslation(AddCamera(epoch, "CamA", 1)->mutable_station(0)->mutable_transform(), 1, 1, 1, 12);
    AddCamera(epoch, "CamB", 1);
    const auto frames = Forward(epoch);
    const QJsonArray elements = frames.at(0)["elements"].toArray();
    ASSERT_EQ(elements.size(), 1);
    EXPECT_EQ(elements[0].toObject()["name"].toString(), "CamB");
}

TEST_F(ForwardingTest, EachCloudTypeTakesItsForm) {
    // One row per cloud type and lumidot setting, holding the frame types expected after the
    // station list. An empty list means the cloud sends nothing.
    struct Case {
        int type;
        bool lumidotAsCloud;
        std::vector<std::string> types;
    };
    const std::vector<Case> cases = {
        {kLumidot, true, {"TarnIPCloud"}},
        {kLumidot, false, {"TarnIPMeasurement", "TarnIPMeasurement"}},
        {kTriangulation, true, {"TarnIPMeasurement", "TarnIPMeasurement"}},
        {kProbe, true, {"TarnIPMeasurement", "TarnIPMeasurement"}},
        {kDriver, true, {}},
        {kTemplate, true, {}},
        {0, true, {}},
        {17, true, {}}, // a kind this bridge does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.type << (c.lumidotAsCloud ? " as cloud" : " as points"));
        // This takes effect for this iteration's forward, because the controller reads the
        // fixture's settings through its pointer.
        settings.send_lumidot_as_cloud = c.lumidotAsCloud;
        lyraproto::TriggerEpoch epoch = TriangulationEpoch();
        *epoch.add_cloud() = MakeCloud(c.type, "Cloud", {{"A1", 25.4, 0, 0}, {"A2"}});
        auto frames = Forward(epoch);
        frames.erase(frames.begin()); // the station list
        EXPECT_EQ(Types(frames), c.types);
        // With the fixture's defaults, the cloud form is named after the cloud, carries the
        // collection, and holds its points as nested arrays of coordinates.
        if (c.types == std::vector<std::string>{"TarnIPCloud"}) {
            EXPECT_EQ(frames[0]["name"].toString(), "Cloud");
            EXPECT_EQ(frames[0]["collectionName"].toString(), "Project1");
            EXPECT_DOUBLE_EQ(frames[0]["points"].toArray()[0].toArray()[0].toDouble(), 1.0);
        }
    }
}

// With use_orrin_probe_label off, sent points are renamed from probe_label, which advances once
// per sent point: T5, then T6, leaving T7 stored. The "_x" point is not sent and uses up no label.
TEST_F(ForwardingTest, ProbePointsTakeTheAdvancingLabelAndTheLastOffset) {
    settings.use_orrin_probe_label = false;
    settings.probe_label = "T5";
    lyraproto::TriggerEpoch epoch = TriangulationEpoch();
    *epoch.add_cloud() =
        MakeCloud(kProbe, "Probe1", {{"P1", 1, 2, 3, 1.5}, {"_x", 1, 2, 3, 2.0}, {"P2", 1, 2, 3, 2.5}});
    auto frames = Forward(epoch);
    frames.erase(frames.begin());
    EXPECT_THAT(Strings(frames, "targetName"), ::testing::ElementsAre("T5", "T6"));
    // The first frame carries 2.5 mm as its radius, which is the last point's offset, not P1's own
    // 1.5 mm.
    EXPECT_DOUBLE_EQ(frames.at(0)["probeRadius"].toDouble(), 2.5 * kInchPerMm);
    EXPECT_EQ(controller->ReadSettings().probe_label, "T7");

    // With the photogrammetry system's labels the points keep their own and nothing advances.
    settings.use_orrin_probe_label = true;
    // The same epoch is sent again with the system's labels. The points keep their names P1 and
    // P2, and the stored T7 is left alone.
    frames = Forward(epoch);
    frames.erase(frames.begin());
    EXPECT_THAT(Strings(frames, "targetName"), ::testing::ElementsAre("P1", "P2"));
    EXPECT_EQ(controller->ReadSettings().probe_label, "T7");
}

TEST_F(ForwardingTest, GroupsAdvancePerCloudEvenWhenEveryPointIsExcluded) {
    settings.use_orrin_pt_group = false;
    settings.pt_group = "Main";
    settings.exclude_wildcards = "X*";
    lyraproto::TriggerEpoch epoch = TriangulationEpoch();
    *epoch.add_cloud() = MakeCloud(kTriangulation, "First", {{"A1"}});
    *epoch.add_cloud() = MakeCloud(kTriangulation, "Excluded", {{"X1"}, {"X2"}});
    *epoch.add_cloud() = MakeCloud(kLumidot, "Lumidot", {{"L1"}});
    auto frames = Forward(epoch);
    frames.erase(frames.begin());
    // After the station list only First's point and the lumidot cloud arrive. Both points of
    // "Excluded" match the X* wildcard, so that cloud sends nothing.
    ASSERT_THAT(Types(frames), ::testing::ElementsAre("TarnIPMeasurement", "TarnIPCloud"));
    // Trace: First's point carries Main, the lumidot cloud is named Main2, and Main3 is stored, so
    // the three clouds moved the group on by two steps.
    EXPECT_EQ(frames[0]["groupName"].toString(), "Main");
    EXPECT_EQ(frames[1]["name"].toString(), "Main2");
    EXPECT_EQ(controller->ReadSettings().pt_group, "Main3");

    // With inc_pt_group off, another forward of the same three clouds leaves the stored group at
    // Main3.
    settings.inc_pt_group = false;
    Forward(epoch);
    EXPECT_EQ(controller->ReadSettings().pt_group, "Main3");
}

// With use_orrin_collection off, the configured collection replaces the project name on every
// frame after the station list: the object frame and the cloud.
TEST_F(ForwardingTest, TheCollectionComesFromTheChosenField) {
    settings.use_orrin_collection = false;
    settings.collection = "Hangar";
    lyraproto::TriggerEpoch epoch = TriangulationEpoch();
    AddTrackedObject(epoch, "Fixture", lyraproto::ObjectTrackingInfo::CLOUD, true);
    *epoch.add_cloud() = MakeCloud(kLumidot, "L", {{"L1"}});
    const auto frames = Forward(epoch);
    EXPECT_THAT(Strings({frames.begin() + 1, frames.end()}, "collectionName"), ::testing::Each("Hangar"));
}

// SendCloudAsPoints is called directly, so no epoch, label check or station list is involved, and
// the two points are the only frames.
TEST_F(ForwardingTest, AMissingCovarianceCountsAsZeroUncertainty) {
    lyraproto::Cloud cloud = MakeCloud(kTriangulation, "C", {{"A1"}, {"A2"}});
    // A point with no covariance yields three zero uncertainties rather than an error.
    cloud.mutable_point(0)->clear_covariance();
    cloud.mutable_point(1)->mutable_covariance()->Truncate(5); // x and y variances only
    controller->SendCloudAsPoints(cloud, "Col");
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["data"].toArray()[0].toObject()["uncertainty"].toArray(),
              (QJsonArray{0.0, 0.0, 0.0}));
    // Five entries are enough for the x and y values (2 and 3 mm) but not for z, which falls back
    // to 0.
    const QJsonArray second = frames[1]["data"].toArray()[0].toObject()["uncertainty"].toArray();
    EXPECT_DOUBLE_EQ(second[0].toDouble(), 2 * kInchPerMm);
    EXPECT_DOUBLE_EQ(second[1].toDouble(), 3 * kInchPerMm);
    EXPECT_DOUBLE_EQ(second[2].toDouble(), 0.0);
}

// An epoch with no label still sends its station list and object frame, so frame 1 is the
// TarnIPGeomFrame that carries the time stamp.
TEST_F(ForwardingTest, FrameTimesCountFromTheControllersStart) {
    lyraproto::TriggerEpoch epoch;
    AddTrackedObject(epoch, "Fixture", lyraproto::ObjectTrackingInfo::CLOUD, true);
    const auto first = Forward(epoch);
    const auto second = Forward(epoch);
    const auto seconds = [](const QJsonObject& frame) {
        // The first text line reads "TimeStamp, " followed by seconds; mid(11) skips exactly those
        // eleven characters.
        const QString line = frame["textLines"].toArray()[0].toString();
        EXPECT_TRUE(line.startsWith("TimeStamp, ")) << line.toStdString();
        return line.mid(11).toDouble();
    };
    const double t1 = seconds(first.at(1));
    const double t2 = seconds(second.at(1));
    // Times count from the controller's creation, not from the wall clock. They are non-negative,
    // rise between forwards, and stay well under a minute within one test.
    EXPECT_GE(t1, 0.0);
    EXPECT_GT(t2, t1);
    EXPECT_LT(t2, 60.0);
}

// Get Project against the in-process photogrammetry simulator.
class ForwardProjectTest : public ForwardingTest {
protected:
    // Starts the simulator serving the given project on a port it picks, then points the service
    // at that port, then builds the controller on the service. The service can only be started
    // once the simulator's port is known.
    void StartOrrin(const lyraproto::PhotogrammetryProject& project) {
        orrinsim::Options options;
        options.project = project;
        // Discards the simulator's log lines.
        options.log = [](const std::string&) {};
        sim = std::make_unique<orrinsim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        service.start("127.0.0.1", static_cast<unsigned short>(sim->Port()));
        orrin = std::make_unique<OrrinController>(&service);
    }
    // Teardown runs in reverse order: controller, service, simulator (only if a test started one),
    // then the base fixture.
    void TearDown() override {
        orrin.reset();
        service.stop();
        if (sim)
            sim->Stop();
        ForwardingTest::TearDown();
    }
    std::unique_ptr<orrinsim::Simulator> sim;
    lyra::OrrinService service;
    std::unique_ptr<OrrinController> orrin;
};

// Only the project's first cloud is sent, as points even though send_lumidot_as_cloud is set. It
// goes before the station list, the reverse of an epoch's order.
TEST_F(ForwardProjectTest, OnlyTheFirstCloudGoesAndBeforeTheStations) {
    lyraproto::PhotogrammetryProject project;
    project.set_label("Wing");
    lyraproto::TriggerEpoch cameras;
    AddCamera(cameras, "Cam1", 2);
    *project.add_camera() = cameras.camera(0);
    *project.add_cloud() = MakeCloud(kLumidot, "Lumidot1", {{"L1"}, {"L2"}});
    *project.add_cloud() = MakeCloud(kTriangulation, "Triangulation1", {{"T1"}});
    StartOrrin(project);
    settings.send_lumidot_as_cloud = true; // does not apply to a project

    ASSERT_TRUE(ForwardProject(*orrin, *controller));
    const auto frames = Drain();
    ASSERT_THAT(Types(frames),
                ::testing::ElementsAre("TarnIPMeasurement", "TarnIPMeasurement", "TarnIPNetworkElementList"));
    // The project's label becomes the collection of its points and is stored as
    // orrin_project_name.
    EXPECT_THAT(Strings({frames.begin(), frames.begin() + 2}, "collectionName"), ::testing::Each("Wing"));
    EXPECT_EQ(frames[2]["elements"].toArray().size(), 2);
    EXPECT_EQ(controller->ReadSettings().orrin_project_name, "Wing");
}

// A project with no clouds still sends its station list and stores its label.
TEST_F(ForwardProjectTest, AProjectWithoutCloudsSendsItsStationsAndAFailureSendsNothing) {
    lyraproto::PhotogrammetryProject project;
    project.set_label("Empty");
    StartOrrin(project);
    ASSERT_TRUE(ForwardProject(*orrin, *controller));
    EXPECT_THAT(Types(Drain()), ::testing::ElementsAre("TarnIPNetworkElementList"));
    EXPECT_EQ(controller->ReadSettings().orrin_project_name, "Empty");

    // Once GetProject fails, ForwardProject returns false, sends nothing, and leaves the project
    // name as the test set it.
    ASSERT_TRUE(sim->SetFailing("GetProject", true));
    settings.orrin_project_name = "kept";
    EXPECT_FALSE(ForwardProject(*orrin, *controller));
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(controller->ReadSettings().orrin_project_name, "kept");
}

} // namespace

namespace {

// Reuses the forwarding fixture; the link is taken down inside the test.
class LinkDownTest : public ForwardingTest {};

TEST_F(LinkDownTest, NothingIsHandedOnWhileTheHostLinkIsDownAndNamesHold) {
    settings.use_orrin_pt_group = false;
    settings.use_orrin_probe_label = false;
    settings.pt_group = "G1";
    settings.probe_label = "P1";
    lyraproto::TriggerEpoch epoch = bridgetest::TriangulationEpoch();
    // Cloud type 3 below is the same code as kProbe, so its points take probe labels.
    bridgetest::AddCamera(epoch, "Cam1", 1);
    *epoch.add_cloud() = bridgetest::MakeCloud(3, "Probe", {{"A"}, {"B"}});

    // While the link is down, both entry points count their attempt as undelivered. They send
    // nothing, count no epoch, and advance neither the group nor the probe label.
    TakeLinkDown();
    EXPECT_TRUE(Forward(epoch).empty());
    controller->SendCloudAsPoints(epoch.cloud(0), "Col");
    EXPECT_TRUE(Drain().empty());
    ForwardingTally tally = controller->Tally();
    EXPECT_EQ(tally.undeliveredEpochs, 1u);
    EXPECT_EQ(tally.undeliveredSends, 1u);
    EXPECT_EQ(tally.epochs, 0u);
    EXPECT_EQ(controller->ReadSettings().pt_group, "G1");
    EXPECT_EQ(controller->ReadSettings().probe_label, "P1");

    std::string error;
    // The host's heartbeat is switched back on, and the test waits until the instrument reports
    // the connection before forwarding again.
    ASSERT_TRUE(Host().Execute("heartbeat on", &error)) << error;
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return Instrument().IsConnectedToTarn(); }, 10000));
    // After reconnection the same epoch sends the station list and both probe points. G1 and P1
    // are used first; then the group advances once, to G2, and the label once per point, to P3.
    const auto frames = Forward(epoch);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1]["groupName"].toString(), "G1");
    EXPECT_EQ(frames[1]["targetName"].toString(), "P1");
    EXPECT_EQ(controller->ReadSettings().pt_group, "G2");
    EXPECT_EQ(controller->ReadSettings().probe_label, "P3");
}

} // namespace
