// The main dialog's state rules, the names from the host and its own controls, on both
// simulators.

#include "BridgeDialogFixture.h"
#include "ModalAnswer.h"

#include "LedButton.h"
#include "MModeTab.h"
#include "SModeTab.h"
#include "SettingsStore.h"
#include "UiMessages.h"
#include "VersionText.h"

#include "framework/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace uitest {
namespace {

using testsupport::AnswerNextMessageBox;

class MainDialogTest : public BridgeDialogFixture {
protected:
    // The controls that the busy state and a lost photogrammetry link switch together.
    std::vector<QWidget*> NamingControls() {
        // These six controls are switched on and off together by the busy state and by a lost
        // photogrammetry link.
        return {Dialog().SettingsButton(),     Dialog().ConnectButton(),  Dialog().UseOrrinCollectionCheck(),
                Dialog().UseOrrinGroupCheck(), Dialog().CollectionEdit(), Dialog().GroupEdit()};
    }
    // On an empty list both AllEnabled and NoneEnabled would hold. The lists passed here always
    // have four or six controls.
    bool AllEnabled(const std::vector<QWidget*>& controls) {
        return std::all_of(controls.begin(), controls.end(), [](QWidget* w) { return w->isEnabled(); });
    }
    bool NoneEnabled(const std::vector<QWidget*>& controls) {
        return std::none_of(controls.begin(), controls.end(), [](QWidget* w) { return w->isEnabled(); });
    }
    std::vector<QWidget*> SModeControls() {
        ui::SModeTab& s = *Dialog().SMode();
        return {s.GetProjectButton(), s.Get3DFileButton(), s.WildcardsCheck(), s.WildcardsEdit()};
    }
};

TEST_F(MainDialogTest, ConnectedToBothAfterStart) {
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    EXPECT_EQ(d.windowTitle().toStdString(), CaptionVersionText());
    EXPECT_EQ(d.OrrinLed()->text(), "ORRIN is connected");
    EXPECT_EQ(d.TarnLed()->text(), "Tarn instrument connected");
    EXPECT_EQ(d.TarnLed()->State(), 1);
    EXPECT_TRUE(d.SMode()->HostConnected());
    EXPECT_TRUE(d.MMode()->HostConnected());
    EXPECT_TRUE(AllEnabled(SModeControls()));
    EXPECT_TRUE(d.MMode()->TriggerButton()->isEnabled());
    EXPECT_TRUE(d.MMode()->ContinuousButton()->isEnabled());
    EXPECT_TRUE(d.TopmostCheck()->isChecked());
    EXPECT_TRUE(d.Topmost());
    ASSERT_EQ(d.Tabs()->count(), 2);
    EXPECT_EQ(d.Tabs()->tabText(0), "S-Mode");
    EXPECT_EQ(d.Tabs()->tabText(1), "M-Mode");
    // The logon went out once, in millimetres, and the host learnt the interface is ready.
    EXPECT_EQ(ReceivedCount("Logon"), 1u);
    EXPECT_TRUE(Host().WaitForReceived("InterfaceReady", 1, 10s));
    EXPECT_TRUE(Orrin().UpdateGui()) << "the server settings' GUI flag goes to the photogrammetry system";
}

TEST_F(MainDialogTest, PhotogrammetryLinkLostAndBack) {
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    // Busy first: the lost link must hand the naming controls back to the operator.
    framework::PostMessage(&d, ui::UWM_OrrinBusy, 1);
    ASSERT_TRUE(Until([&] { return d.Busy(); }));
    EXPECT_TRUE(NoneEnabled(NamingControls()));
    EXPECT_EQ(d.MMode()->ContinuousButton()->text(), "Stop");

    Orrin().Stop();
    ASSERT_TRUE(Until([&] { return d.OrrinLed()->State() == 0; }));
    EXPECT_EQ(d.OrrinLed()->text(), "ORRIN not connected");
    // After the link is lost, the naming controls come back to the operator, while the S-Mode and
    // trigger controls stay off until the server returns.
    EXPECT_TRUE(AllEnabled(NamingControls()));
    EXPECT_TRUE(NoneEnabled(SModeControls()));
    EXPECT_FALSE(d.MMode()->TriggerButton()->isEnabled());
    EXPECT_FALSE(d.MMode()->ContinuousButton()->isEnabled());
    EXPECT_EQ(d.MMode()->ContinuousButton()->text(), "Continuous Trigger");
    EXPECT_FALSE(d.MMode()->OrrinConnected());

    ASSERT_TRUE(Orrin().Start());
    ASSERT_TRUE(Until([&] { return d.OrrinLed()->State() == 1; }));
    EXPECT_EQ(d.OrrinLed()->text(), "ORRIN is connected");
    EXPECT_TRUE(AllEnabled(SModeControls()));
    EXPECT_TRUE(d.MMode()->TriggerButton()->isEnabled());
}

TEST_F(MainDialogTest, BusyStateSwitchesTheOtherControls) {
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    framework::PostMessage(&d, ui::UWM_OrrinBusy, 1);
    ASSERT_TRUE(Until([&] { return d.Busy(); }));
    EXPECT_TRUE(NoneEnabled(NamingControls()));
    EXPECT_TRUE(NoneEnabled(SModeControls()));
    EXPECT_FALSE(d.MMode()->TriggerButton()->isEnabled());
    // Only the continuous button stays enabled while busy, so the operator can stop the capture.
    EXPECT_TRUE(d.MMode()->ContinuousButton()->isEnabled());
    EXPECT_EQ(d.MMode()->ContinuousButton()->text(), "Stop");

    framework::PostMessage(&d, ui::UWM_OrrinBusy, 0);
    ASSERT_TRUE(Until([&] { return !d.Busy(); }));
    EXPECT_TRUE(AllEnabled(NamingControls()));
    EXPECT_TRUE(AllEnabled(SModeControls()));
    EXPECT_TRUE(d.MMode()->TriggerButton()->isEnabled());
    EXPECT_EQ(d.MMode()->ContinuousButton()->text(), "Continuous Trigger");
}

TEST_F(MainDialogTest, StartWithoutThePhotogrammetrySystem) {
    Restart({.startOrrin = false});
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    // Nothing answers: within a generous bound the state never turns to connected.
    EXPECT_FALSE(Until([&] { return d.OrrinLed()->State() == 1; }, 1500));
    EXPECT_EQ(d.OrrinLed()->State(), 0);
    EXPECT_EQ(d.OrrinLed()->text(), "ORRIN not connected");
    EXPECT_TRUE(NoneEnabled(SModeControls()));
    EXPECT_FALSE(d.MMode()->TriggerButton()->isEnabled());
    EXPECT_FALSE(d.MMode()->ContinuousButton()->isEnabled());
    EXPECT_TRUE(AllEnabled(NamingControls()));
    // Only the photogrammetry side is missing; the host lamp is still on.
    EXPECT_EQ(d.TarnLed()->State(), 1);
}

TEST_F(MainDialogTest, ConnectButtonLogsOnWhenTheProgramStartedWithout) {
    Restart({.logOn = false});
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    EXPECT_EQ(d.TarnLed()->State(), 0);
    EXPECT_EQ(d.TarnLed()->text(), "Tarn instrument not connected");
    EXPECT_FALSE(d.MMode()->HostConnected());

    d.ConnectButton()->click();
    ASSERT_TRUE(Until([&] { return d.TarnLed()->State() == 1; }));
    EXPECT_EQ(d.TarnLed()->text(), "Tarn instrument connected");
    EXPECT_TRUE(d.SMode()->HostConnected());
    EXPECT_TRUE(d.MMode()->HostConnected());
    EXPECT_EQ(ReceivedCount("Logon"), 1u);
}

TEST_F(MainDialogTest, RefusedLogonRetryEndsTheModalRunAtOnce) {
    // The dialog is not shown and the host is stopped, so the logon fails and the retry question
    // is refused with No.
    Restart({.logOn = false, .show = false});
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    Host().Stop(); // nothing answers at the host's socket any more
    auto refuse = AnswerNextMessageBox(framework::IDNO, 30s);
    EXPECT_FALSE(d.ConnectToTarn());
    ASSERT_TRUE(refuse->acted());
    EXPECT_EQ(refuse->text(), "Could not connect to Tarn.  Try Again?");
    // The quit request ends the modal run right after the dialog's initialisation.
    d.exec();
    EXPECT_NE(d.SMode(), nullptr) << "the dialog was initialised before its run ended";
    EXPECT_EQ(d.TarnLed()->State(), 0);
    EXPECT_FALSE(d.HostConnected());
}

// Each case lists the three use-ORRIN options in the settings file, the host's names command, and
// what the edits and the settings must hold afterwards.
struct NamesCase {
    const char* name;
    bool useOrrinCollection, useOrrinGroup, useOrrinLabel;
    const char* command;
    const char* collection; // expected afterwards
    const char* group;
    const char* label;
    bool inc;
};

class HostNamesTest : public MainDialogTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(HostNamesTest, AdoptedUnlessTheOptionIsSet) {
    const NamesCase& c = GetParam();
    TarnDataSettings file;
    file.collection = "OldCollection";
    file.pt_group = "OldGroup";
    file.probe_label = "OldLabel";
    // The file starts with increment on. In the expected results, inc stays true only in the cases
    // where the group option is set and the host's group is not adopted. For example,
    // OnlyGroupOptionSet keeps "OldGroup" and true, while AllAdopted takes "G1" and false.
    file.inc_pt_group = true;
    file.use_orrin_collection = c.useOrrinCollection;
    file.use_orrin_pt_group = c.useOrrinGroup;
    file.use_orrin_probe_label = c.useOrrinLabel;
    Restart({.dataFile = file});
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    HostCommandHandled(c.command);
    // Exactly one Names message must go out from the host.
    EXPECT_EQ(Host().Sent("Names").size(), 1u);
    EXPECT_EQ(d.CollectionEdit()->text().toStdString(), c.collection);
    EXPECT_EQ(d.GroupEdit()->text().toStdString(), c.group);
    EXPECT_EQ(d.MMode()->LabelEdit()->text().toStdString(), c.label);
    EXPECT_EQ(d.IncGroupCheck()->isChecked(), c.inc);
    const TarnDataSettings s = Forwarding().ReadSettings();
    EXPECT_EQ(s.collection, c.collection);
    EXPECT_EQ(s.pt_group, c.group);
    EXPECT_EQ(s.probe_label, c.label);
    EXPECT_EQ(s.inc_pt_group, c.inc);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostNamesTest,
    ::testing::Values(
        NamesCase{"AllAdopted", false, false, false, "names C1 G1 T1", "C1", "G1", "T1", false},
        NamesCase{"OptionsSetNothingAdopted", true, true, true, "names C1 G1 T1", "OldCollection", "OldGroup",
                  "OldLabel", true},
        NamesCase{"EmptyCollectionKept", false, false, false, "names - G2 T2", "OldCollection", "G2", "T2",
                  false},
        NamesCase{"OnlyGroupOptionSet", false, true, false, "names C3 G3 T3", "C3", "OldGroup", "T3", true},
        NamesCase{"OnlyLabelOptionSet", false, false, true, "names C4 G4 T4", "C4", "G4", "OldLabel", false}),
    [](const ::testing::TestParamInfo<NamesCase>& param) { return std::string(param.param.name); });

TEST_F(MainDialogTest, NamingControlsEditTheRecord) {
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    d.UseOrrinGroupCheck()->setChecked(false);
    // Starting unchecked makes this click check the box. Using the ORRIN group then makes the edit
    // read-only and disables the increment option.
    d.UseOrrinGroupCheck()->click(); // checked
    EXPECT_TRUE(d.GroupEdit()->isReadOnly());
    EXPECT_FALSE(d.IncGroupCheck()->isEnabled());
    d.UseOrrinGroupCheck()->click(); // unchecked
    EXPECT_FALSE(d.GroupEdit()->isReadOnly());
    EXPECT_TRUE(d.IncGroupCheck()->isEnabled());
    d.UseOrrinCollectionCheck()->setChecked(true);
    d.UseOrrinCollectionCheck()->click(); // unchecked
    EXPECT_FALSE(d.CollectionEdit()->isReadOnly());
    d.CollectionEdit()->setText("Hall 3");
    d.GroupEdit()->setText("G7");
    d.IncGroupCheck()->setChecked(true);
    d.IncGroupCheck()->click(); // unchecked

    const TarnDataSettings s = Forwarding().ReadSettings();
    EXPECT_FALSE(s.use_orrin_collection);
    EXPECT_FALSE(s.use_orrin_pt_group);
    EXPECT_FALSE(s.inc_pt_group);
    EXPECT_EQ(s.collection, "Hall 3");
    EXPECT_EQ(s.pt_group, "G7");

    // Turning topmost off and on again must leave the window visible.
    d.TopmostCheck()->click(); // unchecked
    EXPECT_FALSE(d.Topmost());
    EXPECT_TRUE(d.isVisible());
    d.TopmostCheck()->click();
    EXPECT_TRUE(d.Topmost());
}

TEST_F(MainDialogTest, SettingsFileReadAtStartAndWrittenAtTheEnd) {
    TarnDataSettings file;
    file.collection = "FromFile";
    file.pt_group = "G41";
    file.use_orrin_collection = false;
    file.use_orrin_pt_group = false;
    file.exclude_wildcards = "*tmp*";
    Restart({.dataFile = file});
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    EXPECT_EQ(d.CollectionEdit()->text(), "FromFile");
    EXPECT_EQ(d.GroupEdit()->text(), "G41");
    EXPECT_FALSE(d.UseOrrinCollectionCheck()->isChecked());
    EXPECT_EQ(d.SMode()->WildcardsEdit()->text(), "*tmp*");

    d.CollectionEdit()->setText("Edited");
    // The edit made after loading, and the values left untouched, must all appear in the file
    // written at teardown.
    DestroyDialog();
    TarnDataSettings written;
    ASSERT_TRUE(LoadDataSettings(GetDataSettingsPath(), written));
    EXPECT_EQ(written.collection, "Edited");
    EXPECT_EQ(written.pt_group, "G41");
    EXPECT_EQ(written.exclude_wildcards, "*tmp*");
}

TEST_F(MainDialogTest, DockingButtonCommandGoesToTheSdk) {
    // The docking button is found by its object name, since the dialog has no accessor for it.
    QPushButton* docking = Dialog().findChild<QPushButton*>("dockingButton");
    ASSERT_NE(docking, nullptr);
    EXPECT_TRUE(docking->isVisible());
    docking->click();
    // The command is posted, so the checked state only changes after the event loop runs.
    ASSERT_TRUE(Until([&] { return docking->isChecked(); }))
        << "the posted command reached the docking wrapper";
    docking->click();
    ASSERT_TRUE(Until([&] { return !docking->isChecked(); }));
}

TEST_F(MainDialogTest, EnterInAnEditNeitherClosesNorClicks) {
    ui::COrrinTarnInstrumentDlg& d = Dialog();
    d.CollectionEdit()->setFocus();
    QTest::keyClick(d.CollectionEdit(), Qt::Key_Return);
    QTest::keyClick(d.GroupEdit(), Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.isVisible());
    // A second logon would mean that Enter had clicked the connect button.
    EXPECT_EQ(ReceivedCount("Logon"), 1u) << "the connect button was not clicked";
}

TEST_F(MainDialogTest, KeyboardFocusLampFollowsActivation) {
    ui::CLedButton* led = Dialog().MMode()->KeyboardFocusLed();
    // The state is checked right after each emit, with no wait, so the lamp must follow the signal
    // at once.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(led->State(), 1);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(led->State(), 0);
}

} // namespace
} // namespace uitest
