/*
 * The main window. It builds the settings, collection and group controls. On first show it reads
 * the data settings, creates the S-Mode and M-Mode pages and connects to the photogrammetry
 * system. Callbacks on the client library's thread, and a timer polling the host link, post window
 * messages that event turns into state changes on the UI thread. The controls mirror the
 * forwarding's shared settings record: edits go in through EditSettings, and host names come back
 * through NamesFromHost. EndOfRun, run from the destructor, cuts the callbacks, stops the work and
 * saves the record.
 */
#include "OrrinTarnInstrumentDlg.h"

#include "DialogTemplateLayout.h"
#include "Icons.h"
#include "LedButton.h"
#include "MModeTab.h"
#include "OrrinServerSettingsDlg.h"
#include "SModeTab.h"
#include "UiMessages.h"

#include "BridgeRun.h"
#include "OrrinController.h"
#include "TarnInstrumentController.h"
#include "VersionText.h"

#include "TarnInstrument.h"
#include "calder/DockWrapper.h"
#include "framework/MessageBox.h"
#include "framework/TextConversion.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace ui {

namespace {

using Anchor = DialogTemplateLayout::Anchor;

// Passed to Logon in ConnectToTarn.
constexpr int kInstrumentType = 212;
constexpr const char* kInstrumentName = "Orrin";
// The distance unit set on the instrument right after a successful logon.
constexpr int kMillimetres = 4;

// Rectangles of the template, in dialog units.
const QRect kTabRect{4, 186, 125, 162};
// Both buttons share one size, so the docking button reuses the settings button's icon size.
const QRect kDockingButtonRect{108, 60, 18, 16};
const QRect kSettingsButtonRect{108, 11, 18, 16};
// How often the host link's flag is compared with the shown state: well below the heartbeat's
// period, and a plain atomic read each time.
constexpr int kHostWatchMs = 250;

} // namespace

// postTarget_ gives callbacks on the client library's thread a way to reach this window, which
// EndOfRun cuts off with Detach.
COrrinTarnInstrumentDlg::COrrinTarnInstrumentDlg(PageContext context, QWidget* parent)
    : QDialog(parent), context_(context), postTarget_(PostTarget::For(this)),
      versionText_(QString::fromStdString(CaptionVersionText())) {
    setObjectName(QStringLiteral("COrrinTarnInstrumentDlg"));
    // A window of its own in the task bar, with a caption and a close box but no help button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    // Each AddControl below places a control by its rectangle in this template's units.
    layout_ = new DialogTemplateLayout(QSize(134, 352));
    setLayout(layout_);
    // Controls in template order, so that the tab order follows it.
    auto* settingsFrame = new QGroupBox(QStringLiteral("Settings"));
    settingsButton_ = new QPushButton;
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    settingsButton_->setToolTip(QStringLiteral("ORRIN Connection Settings"));
    orrinLed_ = new CLedButton(QStringLiteral("ORRIN not connected"));
    orrinLed_->setObjectName(QStringLiteral("orrinLed"));
    connectButton_ = new QPushButton(QStringLiteral("Connect to Tarn instrument"));
    connectButton_->setObjectName(QStringLiteral("connectButton"));
    topmost_ = new QCheckBox(QStringLiteral("Topmost Window"));
    topmost_->setObjectName(QStringLiteral("topmostCheck"));
    auto* collectionFrame = new QGroupBox(QStringLiteral("Collection"));
    useOrrinCollection_ = new QCheckBox(QStringLiteral("Use ORRIN project name"));
    useOrrinCollection_->setObjectName(QStringLiteral("useOrrinCollectionCheck"));
    collection_ = new QLineEdit;
    collection_->setObjectName(QStringLiteral("collectionEdit"));
    auto* groupFrame = new QGroupBox(QStringLiteral("Group"));
    useOrrinGroup_ = new QCheckBox(QStringLiteral("Use ORRIN 3D file name"));
    useOrrinGroup_->setObjectName(QStringLiteral("useOrrinGroupCheck"));
    group_ = new QLineEdit;
    group_->setObjectName(QStringLiteral("groupEdit"));
    incGroup_ = new QCheckBox(QStringLiteral("Inc"));
    incGroup_->setObjectName(QStringLiteral("incGroupCheck"));
    tarnLed_ = new CLedButton(QStringLiteral("Tarn instrument not connected"));
    tarnLed_->setObjectName(QStringLiteral("tarnLed"));
    // Without auto-default, a focused button does not become the one that Enter presses.
    settingsButton_->setAutoDefault(false);
    connectButton_->setAutoDefault(false);

    layout_->AddControl(settingsFrame, {4, 3, 125, 77}, Anchor::MoveWithWidth);
    layout_->AddControl(settingsButton_, kSettingsButtonRect, Anchor::MoveWithWidth);
    layout_->AddControl(orrinLed_, {11, 13, 97, 15}, Anchor::MoveWithWidth);
    layout_->AddControl(connectButton_, {17, 44, 100, 15}, Anchor::MoveWithWidth);
    layout_->AddControl(topmost_, {13, 64, 69, 10});
    layout_->AddControl(collectionFrame, {4, 85, 125, 46});
    layout_->AddControl(useOrrinCollection_, {13, 97, 98, 10});
    layout_->AddControl(collection_, {12, 110, 84, 14});
    layout_->AddControl(groupFrame, {4, 134, 125, 46});
    layout_->AddControl(useOrrinGroup_, {13, 146, 97, 10});
    layout_->AddControl(group_, {12, 159, 84, 14});
    layout_->AddControl(incGroup_, {100, 161, 24, 10});
    layout_->AddControl(tarnLed_, {11, 27, 115, 15}, Anchor::MoveWithWidth);
    // The frames are lowered behind the controls that sit within their rectangles.
    for (QGroupBox* frame : {settingsFrame, collectionFrame, groupFrame})
        frame->lower();

    connect(settingsButton_, &QPushButton::clicked, this,
            [this] { RunConnectionSettingsFlow(this, *context_.orrin.service); });
    connect(connectButton_, &QPushButton::clicked, this, [this] { ConnectToTarn(); });
    // Unlike toggled, clicked fires only on the operator's action, so setChecked calls from code
    // do not reach these handlers.
    connect(topmost_, &QCheckBox::clicked, this, &COrrinTarnInstrumentDlg::SetTopmost);
    connect(useOrrinCollection_, &QCheckBox::clicked, this, &COrrinTarnInstrumentDlg::OnUseOrrinCollection);
    connect(useOrrinGroup_, &QCheckBox::clicked, this, &COrrinTarnInstrumentDlg::OnUseOrrinGroup);
    connect(incGroup_, &QCheckBox::clicked, this, [this](bool checked) {
        context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.inc_pt_group = checked; });
    });
    // setText from code emits textChanged too, so every change to the shown text is written into
    // the record.
    connect(collection_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string collection = framework::QStringToUtf8(text);
        context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.collection = collection; });
    });
    connect(group_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string group = framework::QStringToUtf8(text);
        context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.pt_group = group; });
    });
    // The platform's window menu cannot take items; the about box is on the dialog's own menu.
    auto* about = new QAction(QStringLiteral("&About OrrinTarnInstrument..."), this);
    connect(about, &QAction::triggered, this, &COrrinTarnInstrumentDlg::ShowAboutBox);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The keyboard-focus lamp follows the application's activation.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The M-Mode page exists only after CreatePages, on first show.
        if (mMode_ != nullptr)
            mMode_->KeyboardFocusLed()->SetState(state == Qt::ApplicationActive ? 1 : 0);
    });
}

COrrinTarnInstrumentDlg::~COrrinTarnInstrumentDlg() {
    EndOfRun();
}

void COrrinTarnInstrumentDlg::EndOfRun() {
    // ended_ makes the teardown run only once.
    if (ended_)
        return;
    ended_ = true;
    // Nothing from the client library's thread reaches this window any more.
    postTarget_->Detach();
    continuousStopped_.disconnect();
    // The timer and the status callback are set up only in OnInitDialog, so a window that was
    // never shown has neither.
    if (hostWatch_ != nullptr)
        hostWatch_->stop();
    if (initialised_)
        context_.orrin.statusCallback = nullptr;
    // The capture stops and the worker ends before the settings are written, so that the file
    // holds the last names the forwarding used.
    if (mMode_ != nullptr)
        mMode_->StopCaptureAtEnd();
    // The epoch callback is cleared and the S-Mode worker joined inside the step handed to
    // FinishForwarding, all before the save below.
    FinishForwarding(Instrument(), [this] {
        context_.orrin.epochCallback = nullptr;
        if (sMode_ != nullptr)
            sMode_->JoinWorker();
    });
    if (!initialised_)
        return; // the settings were never read, so there is nothing of the operator's to keep
    // The message has no parent because this window is being destroyed.
    if (!SaveDataSettingsAtEnd(context_.forwarding))
        framework::MessageBox(nullptr, L"Failed to write Tarn data settings.");
}

// Requires forwarding.instrument to be set.
TarnInstrument& COrrinTarnInstrumentDlg::Instrument() const {
    return *context_.forwarding.instrument;
}

void COrrinTarnInstrumentDlg::showEvent(QShowEvent* event) {
    // OnInitDialog runs on the first show only; later shows skip it.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void COrrinTarnInstrumentDlg::OnInitDialog() {
    setWindowIcon(ProgramIcon());
    for (CLedButton* led : {orrinLed_, tarnLed_}) {
        // State 0 shows the red icon and state 1 the green one; every SetState in this dialog uses
        // those two values.
        led->SetStateIcon(0, RedLedIcon(), 70);
        led->SetStateIcon(1, GreenLedIcon(), 70);
    }
    const QSize buttonSize = layout_->ToPixels(kSettingsButtonRect).size();
    settingsButton_->setIcon(SettingsIcon());
    // The icon takes 7/10 of the button in each direction, with integer division: a 36 by 32 pixel
    // button gets a 25 by 22 icon.
    settingsButton_->setIconSize(QSize(buttonSize.width() * 7 / 10, buttonSize.height() * 7 / 10));

    std::string problem;
    // A false return with an empty problem leaves no warning.
    if (!LoadDataSettingsAtStart(context_.forwarding, &problem) && !problem.empty())
        spdlog::warn("The data settings start from their defaults: {}", problem);

    CreatePages();

    // A copy is taken first because the calls below write into the record while its loaded values
    // are still needed. setChecked emits no clicked signal, so the On handlers are called by hand.
    const TarnDataSettings settings = context_.forwarding.ReadSettings();
    useOrrinCollection_->setChecked(settings.use_orrin_collection);
    OnUseOrrinCollection(settings.use_orrin_collection);
    collection_->setText(framework::Utf8ToQString(settings.collection));
    useOrrinGroup_->setChecked(settings.use_orrin_pt_group);
    OnUseOrrinGroup(settings.use_orrin_pt_group);
    group_->setText(framework::Utf8ToQString(settings.pt_group));
    incGroup_->setChecked(settings.inc_pt_group);
    // The check's value is written into the record here because setChecked reached no handler.
    context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.inc_pt_group = incGroup_->isChecked(); });

    // Always on top at start, whatever the previous run had.
    SetTopmost(true);
    // The constructor's flags already keep the window on top, so SetTopmost(true) returned at
    // once; the check is set to show that state.
    topmost_->setChecked(true);

    // This callback runs on the client library's thread. It captures the post target, not this,
    // and posts 1 or 0 for event to apply.
    context_.orrin.statusCallback = [target = postTarget_](bool connected) {
        target->Post(UWM_OrrinConnection, connected ? 1 : 0);
    };
    // The connection is kept so that EndOfRun can disconnect it.
    continuousStopped_ = context_.orrin.service->dataCaptureService()->continuousStopped.connect(
        [target = postTarget_] { target->Post(UWM_OrrinBusy, 0); });
    // The connection starts after both callbacks are set, so the first status report reaches this
    // window.
    StartPhotogrammetryConnection();

    // Carries a logon done before the first show to the new pages and to the lamp.
    ApplyHostState(hostConnected_);
    hostWatch_ = new QTimer(this);
    hostWatch_->setInterval(kHostWatchMs);
    connect(hostWatch_, &QTimer::timeout, this, &COrrinTarnInstrumentDlg::WatchHostLink);
    hostWatch_->start();

    Instrument().SetupDockingButton(this, [&] {
        const QRect r = layout_->ToPixels(kDockingButtonRect);
        // QRect's right() and bottom() are inclusive, hence the +1: a rectangle at x 10 that is 36
        // pixels wide has right() 45, so the CRect ends at 46.
        return CRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }());
    // The button is styled and placed only when the instrument returns one.
    if (QPushButton* docking = Instrument().dockingButton.button()) {
        docking->setIcon(DockIcon());
        docking->setIconSize(settingsButton_->iconSize());
        docking->setToolTip(QStringLiteral("Dock in Tarn"));
        docking->setAutoDefault(false);
        layout_->AddControl(docking, kDockingButtonRect, Anchor::MoveWithWidth);
    }

    setWindowTitle(versionText_);
}

void COrrinTarnInstrumentDlg::CreatePages() {
    // The pages are created once; any later call does nothing.
    if (tabs_ != nullptr)
        return;
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setDocumentMode(false);
    layout_->AddControl(tabs_, kTabRect);
    sMode_ = new SModeTab(context_, this);
    mMode_ = new MModeTab(context_, this);
    tabs_->addTab(sMode_, QStringLiteral("S-Mode"));
    tabs_->addTab(mMode_, QStringLiteral("M-Mode"));
    // The lamp starts from the application's current state; the applicationStateChanged handler
    // keeps it current after that.
    mMode_->KeyboardFocusLed()->SetState(QGuiApplication::applicationState() == Qt::ApplicationActive ? 1
                                                                                                      : 0);
}

void COrrinTarnInstrumentDlg::StartPhotogrammetryConnection() {
    const OrrinServerSettings server = LoadServerSettingsAtStart();
    spdlog::info("Connecting to the photogrammetry system at {}:{}", server.host_ip, server.port);
    context_.orrin.service->start(server.host_ip.c_str(), server.port);
    context_.orrin.service->orrinSettingsService()->setUpdateGui(server.update_orrin_gui);
}

bool COrrinTarnInstrumentDlg::ConnectToTarn() {
    TarnInstrument& instrument = Instrument();
    // On success the flag is set at once, while the lamp and the pages change only when event
    // handles the posted message.
    if (instrument.Logon(kInstrumentType, kInstrumentName)) {
        instrument.SetDistUnit(kMillimetres);
        hostConnected_ = true;
        framework::PostMessage(this, UWM_TarnConnection, 1);
        instrument.SignalInterfaceReady();
        spdlog::info("Logged on to Tarn");
        return true;
    }
    hostConnected_ = false;
    instrument.SignalInterfaceFailed();
    spdlog::warn("Logon to Tarn failed");
    return false;
}

// Used by the Topmost check's clicked signal and at the start of OnInitDialog.
void COrrinTarnInstrumentDlg::SetTopmost(bool topmost) {
    if (Topmost() == topmost)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible) {
        // Changing the flag hides the window; it comes back where it was, without taking focus.
        const bool showWithout = testAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        // The attribute is put back so that later shows activate the window as before.
        setAttribute(Qt::WA_ShowWithoutActivating, showWithout);
    }
}

bool COrrinTarnInstrumentDlg::Topmost() const {
    return (windowFlags() & Qt::WindowStaysOnTopHint) != 0;
}

void COrrinTarnInstrumentDlg::OnUseOrrinCollection(bool checked) {
    // The edit stays enabled but read-only, so its text is still shown.
    collection_->setReadOnly(checked);
    context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.use_orrin_collection = checked; });
}

void COrrinTarnInstrumentDlg::OnUseOrrinGroup(bool checked) {
    group_->setReadOnly(checked);
    // While the photogrammetry group name is in use, Inc is disabled as well as the edit being
    // read-only.
    incGroup_->setEnabled(!checked);
    context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.use_orrin_pt_group = checked; });
}

void COrrinTarnInstrumentDlg::ShowGroupFromRecord() {
    // The textChanged handler writes the same text back into the record.
    group_->setText(framework::Utf8ToQString(context_.forwarding.ReadSettings().pt_group));
}

void COrrinTarnInstrumentDlg::ApplyOrrinState(bool connected) {
    // Only a change of state is logged; the controls are set on every call.
    if (orrinShown_ != connected) {
        orrinShown_ = connected;
        if (connected)
            spdlog::info("ORRIN is connected");
        else
            spdlog::warn("ORRIN not connected");
    }
    if (connected) {
        orrinLed_->setText(QStringLiteral("ORRIN is connected"));
        orrinLed_->SetState(1);
        if (sMode_ != nullptr)
            sMode_->EnableControls(true);
        if (mMode_ != nullptr) {
            mMode_->SetOrrinConnected(true);
            mMode_->TriggerButton()->setEnabled(true);
            mMode_->ContinuousButton()->setEnabled(true);
        }
        return;
    }
    // A lost connection also ends the busy state. The dialog's own controls come back, and
    // Continuous Trigger gets its label again.
    busy_ = false;
    EnableOwnControls(true);
    orrinLed_->setText(QStringLiteral("ORRIN not connected"));
    orrinLed_->SetState(0);
    if (sMode_ != nullptr)
        sMode_->EnableControls(false);
    if (mMode_ != nullptr) {
        mMode_->SetOrrinConnected(false);
        mMode_->TriggerButton()->setEnabled(false);
        mMode_->ContinuousButton()->setEnabled(false);
        mMode_->ContinuousButton()->setText(QStringLiteral("Continuous Trigger"));
    }
}

void COrrinTarnInstrumentDlg::ApplyHostState(bool connected) {
    // Every call updates the flag, the pages and the lamp; only a change is logged.
    hostConnected_ = connected;
    if (hostShown_ != connected) {
        hostShown_ = connected;
        if (connected)
            spdlog::info("Tarn host link up");
        else
            spdlog::warn("Tarn host link down: nothing reaches the host until it is back");
    }
    if (sMode_ != nullptr)
        sMode_->SetHostConnected(connected);
    if (mMode_ != nullptr)
        mMode_->SetHostConnected(connected);
    tarnLed_->setText(connected ? QStringLiteral("Tarn instrument connected")
                                : QStringLiteral("Tarn instrument not connected"));
    tarnLed_->SetState(connected ? 1 : 0);
}

void COrrinTarnInstrumentDlg::WatchHostLink() {
    // A host that went away is not logged on again from here: the operator does that with
    // "Connect to Tarn instrument". A heartbeat that resumes brings the same link back by itself.
    // A failed logon clears only the dialog's flag, so the lamp is compared as well.
    const bool up = Instrument().IsConnectedToTarn();
    // The new state is posted, not applied directly, so the update takes the same path as
    // ConnectToTarn's. While the mismatch lasts, each tick posts again.
    if (up != hostConnected_ || up != hostShown_)
        framework::PostMessage(this, UWM_TarnConnection, up ? 1 : 0);
}

void COrrinTarnInstrumentDlg::EnableOwnControls(bool enable) {
    // The Topmost and Inc checks are not in this list, so a busy state leaves them enabled.
    for (QWidget* control : std::initializer_list<QWidget*>{
             settingsButton_, connectButton_, useOrrinCollection_, useOrrinGroup_, collection_, group_})
        control->setEnabled(enable);
}

void COrrinTarnInstrumentDlg::ApplyBusyState(bool busy) {
    busy_ = busy;
    EnableOwnControls(!busy);
    if (mMode_ != nullptr) {
        mMode_->TriggerButton()->setEnabled(!busy);
        // During a capture Continuous stays enabled and reads Stop, so the same button ends the
        // capture, while Trigger is disabled.
        mMode_->ContinuousButton()->setEnabled(true);
        mMode_->ContinuousButton()->setText(busy ? QStringLiteral("Stop")
                                                 : QStringLiteral("Continuous Trigger"));
    }
    if (sMode_ != nullptr)
        sMode_->EnableControls(!busy);
}

void COrrinTarnInstrumentDlg::NamesFromHost(const std::string& collection, const std::string& group,
                                            const std::string& target) {
    spdlog::info("Names from Tarn: collection '{}', group '{}', target '{}'", collection, group, target);
    // The record takes the names by the shared adoption rules; the controls then show it.
    context_.forwarding.EditSettings(
        [&](TarnDataSettings& s) { AdoptHostNames(s, collection, group, target); });
    // The controls are set from the record after adoption, not from the raw names. Each is set
    // only where its text differs, since every setText writes back into the record through
    // textChanged.
    const TarnDataSettings s = context_.forwarding.ReadSettings();
    const QString shownCollection = framework::Utf8ToQString(s.collection);
    if (collection_->text() != shownCollection)
        collection_->setText(shownCollection);
    const QString shownGroup = framework::Utf8ToQString(s.pt_group);
    if (group_->text() != shownGroup)
        group_->setText(shownGroup);
    // setChecked emits no clicked signal, so this only shows the record's value.
    incGroup_->setChecked(s.inc_pt_group);
    if (mMode_ != nullptr) {
        const QString label = framework::Utf8ToQString(s.probe_label);
        if (mMode_->LabelEdit()->text() != label)
            mMode_->SetLabelText(label);
    }
}

void COrrinTarnInstrumentDlg::ShowAboutBox() {
    // A modal box on the stack; the layouts and widgets parented to it are destroyed with it when
    // the function returns.
    QDialog about(this);
    about.setObjectName(QStringLiteral("aboutBox"));
    about.setWindowTitle(QStringLiteral("About OrrinTarnInstrument"));
    auto* layout = new QVBoxLayout(&about);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(QStringLiteral("OrrinTarnInstrument, Version %1\n"
                                           "Makes the Orrin photogrammetry system an instrument of Tarn.")
                                .arg(versionText_));
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    about.exec();
}

bool COrrinTarnInstrumentDlg::event(QEvent* event) {
    // Only window messages are handled here; every other event goes to QDialog.
    const auto* message = framework::AsWindowMessage(event);
    if (message == nullptr)
        return QDialog::event(event);
    switch (message->message()) {
    case UWM_OrrinConnection:
        // A nonzero wParam means connected or busy, matching the 1 and 0 posted by the callbacks,
        // ConnectToTarn and WatchHostLink.
        ApplyOrrinState(message->wParam() != 0);
        return true;
    case UWM_TarnConnection:
        ApplyHostState(message->wParam() != 0);
        return true;
    case UWM_OrrinBusy:
        ApplyBusyState(message->wParam() != 0);
        return true;
    case UWM_UpdatePtGroup:
        ShowGroupFromRecord();
        return true;
    case WM_COMMAND:
        // The docking button's command goes to the SDK first; other commands have no meaning here.
        Instrument().OnDockWrapperCommand(*this, message->wParam(), message->lParam());
        return true;
    default:
        return QDialog::event(event);
    }
}

} // namespace ui
