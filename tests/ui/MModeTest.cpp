// The M-Mode page end to end: single trigger and continuous capture reaching the host, the label
// rule, F5 and F8 for the whole application, and the keyboard-focus lamp.

#include "BridgeDialogFixture.h"
#include "ModalAnswer.h"

#include "ApplicationKeys.h"
#include "MModeTab.h"
#include "SModeTab.h"
#include "SettingsStore.h"

#include "framework/MessageBox.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace uitest {
namespace {

using testsupport::AnswerNextMessageBox;

class MModeTest : public BridgeDialogFixture {
protected:
    ui::MModeTab& Page() { return *Dialog().MMode(); }

    // A key press as the window system delivers it: to the window, which hands it to the widget
    // with the focus.
    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
        // The key goes to the dialog's window rather than to a widget, so it takes the same path
        // as real input and reaches whichever control holds the focus. The press and the release
        // both carry the same modifiers and auto-repeat flag.
        QTest::simulateEvent(Dialog().windowHandle(), true, key, modifiers, QString(), autoRepeat);
        QTest::simulateEvent(Dialog().windowHandle(), false, key, modifiers, QString(), autoRepeat);
    }
};

TEST_F(MModeTest, TriggerForwardsOneEpochAndRefreshesTheNames) {
    // The box is set checked first so that the click leaves it unchecked. The handler a click
    // fires then switches to the operator's own label. Later tests use the same set-then-click
    // pattern.
    Page().UseOrrinLabelCheck()->setChecked(true);
    Page().UseOrrinLabelCheck()->click(); // the operator's label
    Page().LabelEdit()->setText("P7");
    Dialog().UseOrrinGroupCheck()->setChecked(true);
    Dialog().UseOrrinGroupCheck()->click(); // the operator's group, advancing
    Dialog().GroupEdit()->setText("G1");
    Dialog().IncGroupCheck()->setChecked(true);
    // The increment option is also written straight into the forwarding's settings, because the
    // check box above was only set, not clicked.
    Forwarding().EditSettings([](TarnDataSettings& s) { s.inc_pt_group = true; });

    Page().TriggerButton()->click();
    EXPECT_EQ(OrrinCalls("Trigger"), 1u);
    // Each trigger should produce one element list and one measurement at the host, and the wait
    // allows for the host receiving them later.
    ASSERT_TRUE(WaitForReceived("TarnIPNetworkElementList", 1));
    ASSERT_TRUE(WaitForReceived("TarnIPMeasurement", 1));
    const auto points = Host().Received("TarnIPMeasurement");
    EXPECT_EQ(points.front()["collectionName"].toString().toStdString(), Orrin().Project().label())
        << "the collection is the project's name";
    EXPECT_EQ(points.front()["groupName"].toString(), "G1");
    // The group advanced after each cloud; the posted refresh shows it in the edit.
    const std::string group = Forwarding().ReadSettings().pt_group;
    EXPECT_NE(group, "G1");
    EXPECT_TRUE(Until([&] { return Dialog().GroupEdit()->text().toStdString() == group; }));
}

TEST_F(MModeTest, F8StartsAndStopsContinuousCaptureAndTheEditsShowTheAdvancedNames) {
    Dialog().UseOrrinGroupCheck()->setChecked(true);
    Dialog().UseOrrinGroupCheck()->click();
    Dialog().GroupEdit()->setText("G1");
    Dialog().IncGroupCheck()->setChecked(true);
    Forwarding().EditSettings([](TarnDataSettings& s) { s.inc_pt_group = true; });
    // The focus sits in an edit, not on the page, so the test shows that F8 works from anywhere in
    // the application.
    Dialog().CollectionEdit()->setFocus();

    PressKey(Qt::Key_F8);
    ASSERT_TRUE(Until([&] { return Dialog().Busy(); }));
    EXPECT_TRUE(Orrin().ContinuousRunning());
    EXPECT_EQ(Page().ContinuousButton()->text(), "Stop");
    EXPECT_TRUE(Page().ContinuousButton()->isEnabled());
    // While busy, only the continuous button stays usable, and it reads "Stop".
    EXPECT_FALSE(Page().TriggerButton()->isEnabled());
    EXPECT_FALSE(Dialog().SMode()->GetProjectButton()->isEnabled());
    ASSERT_TRUE(WaitForReceived("TarnIPNetworkElementList", 3)) << "epochs reach the host while it runs";

    PressKey(Qt::Key_F8, Qt::ShiftModifier);
    ASSERT_TRUE(Until([&] { return !Dialog().Busy(); }));
    EXPECT_FALSE(Orrin().ContinuousRunning());
    EXPECT_EQ(Page().ContinuousButton()->text(), "Continuous Trigger");
    const std::string group = Forwarding().ReadSettings().pt_group;
    EXPECT_NE(group, "G1");
    ASSERT_TRUE(Until([&] { return Dialog().GroupEdit()->text().toStdString() == group; }));
    // Nothing reaches the host after the stop.
    const std::size_t afterStop = ReceivedCount("TarnIPNetworkElementList");
    // This round trip ensures the host has read everything the program sent, so an unchanged count
    // shows that nothing followed the stop.
    HostCommandHandled("opcheck after-the-stop");
    EXPECT_EQ(ReceivedCount("TarnIPNetworkElementList"), afterStop);
}

TEST_F(MModeTest, F5TriggersEvenWithTheButtonsDisabledAndOncePerAutoRepeat) {
    Page().UseOrrinLabelCheck()->setChecked(true);
    Page().UseOrrinLabelCheck()->click();
    // An empty label together with the operator's own label disables the trigger button, yet F5
    // must still trigger.
    Page().LabelEdit()->clear();
    ASSERT_FALSE(Page().TriggerButton()->isEnabled());
    Dialog().GroupEdit()->setFocus();

    PressKey(Qt::Key_F5);
    PressKey(Qt::Key_F5, Qt::NoModifier, true);
    PressKey(Qt::Key_F5, Qt::ControlModifier, true);
    // The plain press, the auto-repeated press and the Ctrl press with auto-repeat each count
    // once, giving 3 trigger calls.
    EXPECT_EQ(OrrinCalls("Trigger"), 3u);
    PressKey(Qt::Key_F5, Qt::AltModifier);
    EXPECT_EQ(OrrinCalls("Trigger"), 3u) << "Alt combinations belong to the window system";
    EXPECT_TRUE(WaitForReceived("TarnIPNetworkElementList", 3));
}

TEST_F(MModeTest, CommandsWithoutTheHostShowTheMessageAndCallNothing) {
    // Without a logon, F5, F8 and Get Project must each show the message and leave the
    // photogrammetry server uncalled. Each answer is arranged before its command, and acted()
    // confirms a box appeared.
    Restart({.logOn = false});
    for (Qt::Key key : {Qt::Key_F5, Qt::Key_F8}) {
        auto box = AnswerNextMessageBox(framework::IDOK);
        PressKey(key);
        ASSERT_TRUE(box->acted());
        EXPECT_EQ(box->text(), "Tarn is not connected, or you are not logged in to the instrument.");
    }
    auto box = AnswerNextMessageBox(framework::IDOK);
    Dialog().SMode()->GetProject();
    ASSERT_TRUE(box->acted());
    EXPECT_EQ(box->text(), "Tarn is not connected, or you are not logged in to the instrument.");
    EXPECT_EQ(OrrinCalls("Trigger"), 0u);
    EXPECT_EQ(OrrinCalls("StartContinuous"), 0u);
    EXPECT_EQ(OrrinCalls("GetProject"), 0u);
}

TEST_F(MModeTest, LabelRuleEnablesTheTriggerButtons) {
    struct Case {
        bool useOrrinLabel;
        const char* label;
        bool enabled;
    };
    // Only an empty label with the operator's own label disables the buttons. For example, {false,
    // "", false} is disabled, while {true, "", true} is enabled because the ORRIN label is used.
    for (const Case& c :
         {Case{true, "", true}, Case{false, "", false}, Case{false, "P", true}, Case{true, "P", true}}) {
        SCOPED_TRACE(std::string(c.useOrrinLabel ? "use ORRIN label, " : "own label, ") + "'" + c.label +
                     "'");
        // Setting the opposite state first makes the click land on c.useOrrinLabel and run its
        // handler.
        Page().UseOrrinLabelCheck()->setChecked(!c.useOrrinLabel);
        Page().UseOrrinLabelCheck()->click();
        Page().LabelEdit()->setText(c.label);
        EXPECT_EQ(Page().TriggerButton()->isEnabled(), c.enabled);
        EXPECT_EQ(Page().ContinuousButton()->isEnabled(), c.enabled);
        EXPECT_EQ(Page().LabelEdit()->isReadOnly(), c.useOrrinLabel);
        const TarnDataSettings s = Forwarding().ReadSettings();
        EXPECT_EQ(s.use_orrin_probe_label, c.useOrrinLabel);
        EXPECT_EQ(s.probe_label, c.label);
    }
    // Set checked and then clicked, the box ends up unchecked, so the setting must read false.
    Page().LumidotCheck()->setChecked(true);
    Page().LumidotCheck()->click();
    EXPECT_FALSE(Forwarding().ReadSettings().send_lumidot_as_cloud);
}

TEST_F(MModeTest, ClosingDuringContinuousCaptureStopsItAndSavesTheLastNames) {
    Dialog().UseOrrinGroupCheck()->setChecked(true);
    Dialog().UseOrrinGroupCheck()->click();
    Dialog().GroupEdit()->setText("G1");
    Forwarding().EditSettings([](TarnDataSettings& s) { s.inc_pt_group = true; });
    Page().ContinuousButton()->click();
    ASSERT_TRUE(Until([&] { return Dialog().Busy(); }));
    ASSERT_TRUE(WaitForReceived("TarnIPNetworkElementList", 2));

    // Destroying the dialog during capture must stop the capture and write the settings file with
    // the group after its last advance.
    DestroyDialog();
    EXPECT_FALSE(Orrin().ContinuousRunning()) << "the teardown stops the capture";
    const std::string lastGroup = Forwarding().ReadSettings().pt_group;
    TarnDataSettings written;
    ASSERT_TRUE(LoadDataSettings(GetDataSettingsPath(), written));
    EXPECT_EQ(written.pt_group, lastGroup) << "the file holds the group the forwarding used last";
    EXPECT_NE(written.pt_group, "G1");
}

} // namespace
} // namespace uitest
