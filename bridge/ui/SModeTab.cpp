/*
 * The S-Mode page's behaviour: it lays out its controls, mirrors the wildcard exclusion into the
 * shared data settings under the forwarding controller's lock, and sends the project or a chosen
 * 3D file to the host. Automeasure and bundle run on one worker thread, which posts busy to the
 * main window and its outcome to this page. event() turns that outcome into OnWorkerDone, which
 * reports a failure, asks for the group refresh and enables the controls again. Each command first
 * checks the host flag the main dialog sets.
 */
#include "SModeTab.h"

#include "DialogTemplateLayout.h"
#include "ItemSelectionDlg.h"
#include "UiMessages.h"

#include "ForwardProject.h"
#include "OrrinController.h"
#include "TarnInstrumentController.h"

#include "framework/MessageBox.h"
#include "framework/TextConversion.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace ui {

SModeTab::SModeTab(PageContext context, QObject* mainWindow, QWidget* parent)
    : QWidget(parent), context_(context), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("SModeTab"));
    auto* layout = new DialogTemplateLayout(QSize(120, 190), true);
    setLayout(layout);
    getProject_ = new QPushButton(QStringLiteral("Get Project"));
    getProject_->setObjectName(QStringLiteral("getProjectButton"));
    get3DFile_ = new QPushButton(QStringLiteral("Get 3D File"));
    get3DFile_->setObjectName(QStringLiteral("get3DFileButton"));
    automeasure_ = new QPushButton(QStringLiteral("Run Automeasure"));
    bundle_ = new QPushButton(QStringLiteral("Run Bundle"));
    useWildcards_ = new QCheckBox(QStringLiteral("Point exclude wildcards"));
    useWildcards_->setObjectName(QStringLiteral("wildcardsCheck"));
    wildcards_ = new QLineEdit;
    wildcards_->setObjectName(QStringLiteral("wildcardsEdit"));
    for (QPushButton* button : {getProject_, get3DFile_, automeasure_, bundle_})
        button->setAutoDefault(false);
    layout->AddControl(getProject_, {15, 10, 88, 14});
    layout->AddControl(get3DFile_, {15, 28, 88, 14});
    layout->AddControl(automeasure_, {15, 83, 88, 14});
    layout->AddControl(bundle_, {15, 101, 88, 14});
    layout->AddControl(useWildcards_, {7, 49, 90, 10});
    layout->AddControl(wildcards_, {7, 62, 106, 14});
    // Complete but not offered to the operator.
    automeasure_->hide();
    bundle_->hide();

    connect(getProject_, &QPushButton::clicked, this, &SModeTab::GetProject);
    connect(get3DFile_, &QPushButton::clicked, this, &SModeTab::Get3DFile);
    connect(automeasure_, &QPushButton::clicked, this, &SModeTab::RunAutomeasure);
    connect(bundle_, &QPushButton::clicked, this, &SModeTab::RunBundle);

    // Initialisation: disabled until the photogrammetry system connects; the record's values.
    EnableControls(false);
    // A copy taken under the lock; the edit is read-only whenever the box is unchecked, the same
    // rule the click handler keeps.
    const TarnDataSettings settings = context_.forwarding.ReadSettings();
    useWildcards_->setChecked(settings.use_exclude_wildcards);
    wildcards_->setText(framework::Utf8ToQString(settings.exclude_wildcards));
    wildcards_->setReadOnly(!settings.use_exclude_wildcards);

    // clicked is emitted only by the user, not by the setChecked above, so loading the record
    // writes nothing back.
    connect(useWildcards_, &QCheckBox::clicked, this, [this](bool checked) {
        context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.use_exclude_wildcards = checked; });
        wildcards_->setReadOnly(!checked);
    });
    // Connected after setText, so the loaded text is not written back; afterwards every change
    // writes the whole string under the lock.
    connect(wildcards_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string patterns = framework::QStringToUtf8(text);
        context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.exclude_wildcards = patterns; });
    });
}

SModeTab::~SModeTab() {
    JoinWorker();
}

// joinable is false for a thread never started or already joined, so repeated calls and the
// destructor's call do nothing extra.
void SModeTab::JoinWorker() {
    if (worker_.joinable())
        worker_.join();
}

void SModeTab::EnableControls(bool enable) {
    // The explicit list type is needed because the controls are of different widget types.
    for (QWidget* control : std::initializer_list<QWidget*>{getProject_, get3DFile_, automeasure_, bundle_,
                                                            useWildcards_, wildcards_})
        control->setEnabled(enable);
}

bool SModeTab::CheckHost() {
    if (hostConnected_)
        return true;
    framework::MessageBox(this, kNotLoggedOnText);
    return false;
}

void SModeTab::GetProject() {
    if (!CheckHost())
        return;
    if (!ForwardProject(context_.orrin, context_.forwarding)) {
        framework::MessageBox(this, L"Failed to get the project.");
        return;
    }
    // The main dialog then shows the record's point group again in its group edit.
    framework::PostMessage(mainWindow_, UWM_UpdatePtGroup);
}

void SModeTab::Get3DFile() {
    if (!CheckHost())
        return;
    auto& project = *context_.orrin.service->projectService();
    std::vector<std::string> files;
    // A failed listing is only logged; the picker opens with what was gathered, possibly nothing,
    // and a cancel or empty choice ends the command silently.
    if (!project.getProject3DFiles(files))
        spdlog::warn("The project's 3D files could not be listed");
    ItemSelectionDlg list(this);
    list.title = framework::Utf8ToQString("Select 3D file");
    list.items = files;
    list.multipleSelection = false;
    std::string name;
    if (list.exec() == QDialog::Accepted && !list.result.empty())
        name = list.result.front();
    if (name.empty())
        return;

    // On failure the UTF-8 name goes through QString into the wide text the message box takes.
    if (!ForwardFile(context_.orrin, context_.forwarding, name)) {
        framework::MessageBox(
            this, framework::Utf8ToQString(fmt::format("Failed to get the data for 3D File {}.", name))
                      .toStdWString());
        return;
    }
    framework::PostMessage(mainWindow_, UWM_UpdatePtGroup);
}

void SModeTab::RunAutomeasure() {
    StartWorker(true);
}

void SModeTab::RunBundle() {
    StartWorker(false);
}

void SModeTab::StartWorker(bool automeasure) {
    if (!CheckHost())
        return;
    // Disabled before the join, so the page stays locked until OnWorkerDone; the join blocks the
    // UI thread while a previous worker is still running.
    EnableControls(false);
    JoinWorker(); // the previous run ends first, however long it takes
    // The context and main window are copied into the thread; `this` is used only as a post
    // target, and the destructor joins before the page goes.
    worker_ = std::thread([this, automeasure, context = context_, mainWindow = mainWindow_] {
        framework::PostMessage(mainWindow, UWM_OrrinBusy, 1);
        auto& project = *context.orrin.service->projectService();
        const bool ran = automeasure ? project.autoMeasure() : project.runBundle();
        const bool succeeded = ran && ForwardProject(context.orrin, context.forwarding);
        // The outcome is posted before idle, so the main window sees busy 1, then the page's
        // result, then busy 0.
        framework::PostMessage(this, automeasure ? UWM_AutomeasureDone() : UWM_BundleDone(),
                               succeeded ? 1 : 0);
        framework::PostMessage(mainWindow, UWM_OrrinBusy, 0);
    });
}

void SModeTab::OnWorkerDone(bool automeasure, bool succeeded) {
    if (!succeeded)
        framework::MessageBox(this, automeasure ? L"Failed to run AutoMeasure." : L"Failed to run Bundle.");
    // Asked for even after a failure, since a partly run step may still have changed the record.
    framework::PostMessage(mainWindow_, UWM_UpdatePtGroup);
    EnableControls(true);
}

bool SModeTab::event(QEvent* event) {
    if (const auto* message = framework::AsWindowMessage(event)) {
        // Registered numbers are known only at run time, so they are compared here instead of
        // being switch cases; a nonzero wParam means success.
        if (message->message() == UWM_AutomeasureDone()) {
            OnWorkerDone(true, message->wParam() != 0);
            return true;
        }
        if (message->message() == UWM_BundleDone()) {
            OnWorkerDone(false, message->wParam() != 0);
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace ui
