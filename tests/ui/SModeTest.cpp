// The S-Mode page end to end: the project and a 3D file to the host, the list dialog, the worker
// commands with their busy state and messages, and the wildcard edit.

#include "BridgeDialogFixture.h"
#include "ModalAnswer.h"

#include "ItemSelectionDlg.h"
#include "MModeTab.h"
#include "SModeTab.h"

#include "framework/MessageBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <thread>

namespace uitest {
namespace {

using testsupport::AnswerNextMessageBox;
using testsupport::WhenDialogAppears;

// Each test drives the S-Mode tab of the fixture's dialog, which is connected to the simulators
// and the host.
class SModeTest : public BridgeDialogFixture {
protected:
    ui::SModeTab& Page() { return *Dialog().SMode(); }

    // Returns the label of the simulator project's first cloud, or an empty string when the
    // project has no clouds. It is compared with the first entry the list dialog shows.
    std::string First3DFile() {
        const auto project = Orrin().Project();
        return project.cloud_size() > 0 ? project.cloud(0).label() : std::string();
    }
};

// After Get Project the host gets one station list and one measurement frame for each point of the
// first cloud. A cloud of 12 points, for example, means waiting for 12 TarnIPMeasurement frames.
// The project's label is also stored in the forwarding settings.
TEST_F(SModeTest, GetProjectForwardsTheFirstCloudAndTheStations) {
    Page().GetProjectButton()->click();
    const auto project = Orrin().Project();
    ASSERT_GT(project.cloud_size(), 0);
    ASSERT_TRUE(WaitForReceived("TarnIPNetworkElementList", 1));
    ASSERT_TRUE(
        WaitForReceived("TarnIPMeasurement", static_cast<std::size_t>(project.cloud(0).point_size())));
    EXPECT_EQ(Forwarding().ReadSettings().orrin_project_name, project.label());
}

TEST_F(SModeTest, Get3DFileSendsTheChosenCloud) {
    const std::string file = First3DFile();
    ASSERT_FALSE(file.empty());
    // The box is checked first, so this click unchecks it. The collection text typed next is then
    // used instead of the simulator's.
    Dialog().UseOrrinCollectionCheck()->setChecked(true);
    Dialog().UseOrrinCollectionCheck()->click(); // the operator's collection
    Dialog().CollectionEdit()->setText("Hall 3");
    std::vector<std::string> shown;
    QString title;
    // Runs when the list dialog appears. It records the title and items, checks that OK stays
    // disabled until a row is current, and then accepts the first row.
    auto choose = WhenDialogAppears<ui::ItemSelectionDlg>([&](ui::ItemSelectionDlg* list) {
        title = list->windowTitle();
        for (int i = 0; i < list->List()->count(); ++i)
            shown.push_back(list->List()->item(i)->text().toStdString());
        EXPECT_FALSE(list->OkButton()->isEnabled());
        list->List()->setCurrentRow(0);
        EXPECT_TRUE(list->OkButton()->isEnabled());
        list->OkButton()->click();
    });
    Page().Get3DFileButton()->click();
    // acted() shows the list dialog appeared and the handler ran. Without it, the later checks
    // would pass on empty data.
    ASSERT_TRUE(choose->acted());
    EXPECT_EQ(title, "Select 3D file");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), file);
    // Only the chosen file is fetched, exactly once.
    EXPECT_EQ(OrrinCalls("GetCloud"), 1u);
    ASSERT_TRUE(WaitForReceived("TarnIPMeasurement", 1));
    // The operator's collection text, not the simulator's, is written into the forwarded
    // measurement.
    EXPECT_EQ(Host().Received("TarnIPMeasurement").front()["collectionName"].toString(), "Hall 3");
}

TEST_F(SModeTest, Get3DFileCancelledCallsNothingMore) {
    // Rejecting the list must stop the command before any cloud is fetched.
    auto cancel = WhenDialogAppears<ui::ItemSelectionDlg>([](ui::ItemSelectionDlg* list) { list->reject(); });
    Page().Get3DFile();
    ASSERT_TRUE(cancel->acted());
    EXPECT_EQ(OrrinCalls("GetCloud"), 0u);
    // Passes when no box appeared, or when the last box is not about a 3D file.
    EXPECT_TRUE(testsupport::SeenMessageBoxes().empty() ||
                testsupport::SeenMessageBoxes().back().text.find("3D File") == std::string::npos);
}

TEST_F(SModeTest, AFailingCloudNamesTheFile) {
    const std::string file = First3DFile();
    ASSERT_TRUE(Orrin().SetFailing("GetCloud", true));
    auto choose = WhenDialogAppears<ui::ItemSelectionDlg>([](ui::ItemSelectionDlg* list) {
        list->List()->setCurrentRow(0);
        list->accept();
    });
    // The answer is armed before the call because the message box is modal and would otherwise
    // block the test.
    auto box = AnswerNextMessageBox(framework::IDOK);
    Page().Get3DFile();
    ASSERT_TRUE(choose->acted());
    ASSERT_TRUE(box->acted());
    // The failure message carries the chosen file's label, and nothing reaches the host.
    EXPECT_EQ(box->text(), "Failed to get the data for 3D File " + file + ".");
    EXPECT_EQ(ReceivedCount("TarnIPMeasurement"), 0u);
}

TEST_F(SModeTest, AFailingProjectShowsItsMessage) {
    ASSERT_TRUE(Orrin().SetFailing("GetProject", true));
    auto box = AnswerNextMessageBox(framework::IDOK);
    Page().GetProject();
    ASSERT_TRUE(box->acted());
    EXPECT_EQ(box->text(), "Failed to get the project.");
}

TEST_F(SModeTest, WorkerCommandsRunBesideTheUiAndReportTheirOutcome) {
    // Table of four cases: AutoMeasure or Bundle, each succeeding or failing. Only a failure has a
    // message.
    struct Case {
        bool automeasure;
        bool failing;
        const char* message; // empty: none
    };
    for (const Case& c :
         {Case{true, false, ""}, Case{false, false, ""}, Case{true, true, "Failed to run AutoMeasure."},
          Case{false, true, "Failed to run Bundle."}}) {
        SCOPED_TRACE(std::string(c.automeasure ? "automeasure" : "bundle") + (c.failing ? ", failing" : ""));
        // The simulator names the Bundle operation "Run".
        const std::string operation = c.automeasure ? "AutoMeasure" : "Run";
        ASSERT_TRUE(Orrin().SetFailing(operation, c.failing));
        // Stall holds the operation inside the simulator, so the busy state can be observed.
        // Release at 420 lets it finish.
        ASSERT_TRUE(Orrin().Stall(operation));
        testsupport::ClearSeenMessageBoxes();
        // Answers with OK every message box that appears during this case, so a failure box cannot
        // block the worker's report.
        testsupport::ScopedMessageBoxAnswer answer(framework::IDOK);
        // Each case compares against its own starting count, since earlier cases already sent
        // station lists.
        const std::size_t stations = ReceivedCount("TarnIPNetworkElementList");
        c.automeasure ? Page().RunAutomeasure() : Page().RunBundle();
        // While the operation runs, the dialog is busy and the page disabled; the UI goes on.
        ASSERT_TRUE(Until([&] { return Dialog().Busy(); }));
        EXPECT_FALSE(Page().GetProjectButton()->isEnabled());
        EXPECT_FALSE(Dialog().ConnectButton()->isEnabled());
        ASSERT_TRUE(Orrin().WaitForStalled(1, 20s));
        ASSERT_TRUE(Orrin().Release(operation));
        // The busy flag clearing and the page being enabled again both mark the end of the
        // operation.
        ASSERT_TRUE(Until([&] { return !Dialog().Busy() && Page().GetProjectButton()->isEnabled(); }));
        const auto seen = testsupport::SeenMessageBoxes();
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(seen.empty());
            // A successful operation is followed by the project, which gives exactly one more
            // station list than at the start.
            EXPECT_TRUE(WaitForReceived("TarnIPNetworkElementList", stations + 1)) << "the project followed";
        } else {
            ASSERT_TRUE(Until([&] { return !testsupport::SeenMessageBoxes().empty(); }));
            EXPECT_EQ(testsupport::SeenMessageBoxes().front().text, c.message);
            // The op-check round trip with the host acts as a sync point before the count is
            // checked, so the unchanged count is not just early.
            HostCommandHandled("opcheck sync-after-failure");
            EXPECT_EQ(ReceivedCount("TarnIPNetworkElementList"), stations) << "no project after a failure";
        }
    }
}

// The stalled AutoMeasure is released on another thread while the dialog is being destroyed.
// Station frames in the tally show that the teardown let the worker forward its project instead of
// cutting it off.
TEST_F(SModeTest, ClosingWaitsForTheWorker) {
    ASSERT_TRUE(Orrin().Stall("AutoMeasure"));
    Page().RunAutomeasure();
    ASSERT_TRUE(Orrin().WaitForStalled(1, 20s));
    ASSERT_TRUE(Page().HasWorker());
    // The operation ends on its own while the teardown runs; the teardown must wait for the
    // worker, whose project then went out in full before the dialog was gone.
    std::thread release([&] { Orrin().Release("AutoMeasure"); });
    DestroyDialog();
    // Joined after the teardown returns, so the release thread never outlives the test.
    release.join();
    EXPECT_GT(Forwarding().Tally().stationFrames, 0u) << "the worker had finished its project";
}

TEST_F(SModeTest, WildcardsEditTheRecord) {
    // Checking and then clicking leaves the box unchecked: the edit becomes read-only and the
    // setting is written as false.
    Page().WildcardsCheck()->setChecked(true);
    Page().WildcardsCheck()->click();
    EXPECT_TRUE(Page().WildcardsEdit()->isReadOnly());
    EXPECT_FALSE(Forwarding().ReadSettings().use_exclude_wildcards);
    Page().WildcardsCheck()->click();
    EXPECT_FALSE(Page().WildcardsEdit()->isReadOnly());
    // The text reaches the settings record straight away, with no separate save step.
    Page().WildcardsEdit()->setText("T1*,_*");
    const TarnDataSettings s = Forwarding().ReadSettings();
    EXPECT_TRUE(s.use_exclude_wildcards);
    EXPECT_EQ(s.exclude_wildcards, "T1*,_*");
}

// Runs with an empty list and with three items. In both, OK and Select All start disabled.
TEST(ItemSelectionDlgTest, OkOnlyWithASelection) {
    testsupport::EnsureApplication();
    for (const std::vector<std::string>& items :
         {std::vector<std::string>{}, std::vector<std::string>{"Cloud A", "Lumidot 1", "Probe"}}) {
        ui::ItemSelectionDlg list;
        list.title = "Select 3D file";
        list.items = items;
        list.show();
        EXPECT_EQ(list.windowTitle(), "Select 3D file");
        EXPECT_FALSE(list.SelectAllButton()->isEnabled());
        EXPECT_FALSE(list.OkButton()->isEnabled());
        ASSERT_EQ(list.List()->count(), static_cast<int>(items.size()));
        if (items.empty()) {
            list.accept();
            // With nothing to choose, accept() leaves the dialog open.
            EXPECT_TRUE(list.isVisible()) << "OK without a choice does not close the list";
            continue;
        }
        list.List()->setCurrentRow(1);
        EXPECT_TRUE(list.OkButton()->isEnabled());
        // Select None clears the current row, which disables OK again.
        list.SelectNoneButton()->click();
        EXPECT_FALSE(list.OkButton()->isEnabled());
        list.List()->setCurrentRow(2);
        list.OkButton()->click();
        // Row 2 of the three items is "Probe", so the result holds only that entry.
        EXPECT_EQ(list.result, std::vector<std::string>{"Probe"});
    }
}

} // namespace
} // namespace uitest
