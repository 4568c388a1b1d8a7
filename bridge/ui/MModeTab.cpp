/*
 * Builds a tab page whose controls edit the forwarding settings and start captures on the ORRIN
 * service. The constructor shows the stored settings and only then connects each control, so that
 * later edits are written back through EditSettings. Trigger runs one capture and passes its epoch
 * to the recorder and the forwarding. ContinuousTrigger starts or stops continuous capture and
 * tells the main window whether one is running. The buttons' enabled state depends on
 * orrinConnected_ and the label, and the host check depends on hostConnected_. The destructor
 * stops a running continuous capture.
 */
#include "MModeTab.h"

#include "DialogTemplateLayout.h"
#include "Icons.h"
#include "LedButton.h"
#include "UiMessages.h"

#include "EpochRecorder.h"
#include "ForwardProject.h"
#include "OrrinController.h"
#include "TarnInstrumentController.h"

#include "framework/MessageBox.h"
#include "framework/TextConversion.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <spdlog/spdlog.h>

namespace ui {

MModeTab::MModeTab(PageContext context, QObject* mainWindow, QWidget* parent)
    : QWidget(parent), context_(context), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("MModeTab"));
    using Anchor = DialogTemplateLayout::Anchor;
    auto* layout = new DialogTemplateLayout(QSize(120, 190), true);
    setLayout(layout);
    auto* frame = new QGroupBox(QStringLiteral("Target Label"));
    useOrrinLabel_ = new QCheckBox(QStringLiteral("Use ORRIN label"));
    useOrrinLabel_->setObjectName(QStringLiteral("useOrrinLabelCheck"));
    label_ = new QLineEdit;
    label_->setObjectName(QStringLiteral("labelEdit"));
    lumidotAsCloud_ = new QCheckBox(QStringLiteral("Send LUMIDOT as cloud"));
    lumidotAsCloud_->setObjectName(QStringLiteral("lumidotCheck"));
    trigger_ = new QPushButton(QStringLiteral("Trigger"));
    trigger_->setObjectName(QStringLiteral("triggerButton"));
    continuous_ = new QPushButton(QStringLiteral("Continuous Trigger"));
    continuous_->setObjectName(QStringLiteral("continuousButton"));
    focusLed_ = new CLedButton(QStringLiteral("Keyboard focus"));
    focusLed_->setObjectName(QStringLiteral("keyboardFocusLed"));
    trigger_->setAutoDefault(false);
    continuous_->setAutoDefault(false);
    layout->AddControl(frame, {5, 7, 106, 46});
    layout->AddControl(useOrrinLabel_, {13, 20, 72, 10});
    layout->AddControl(label_, {13, 32, 92, 14});
    layout->AddControl(lumidotAsCloud_, {13, 58, 92, 10});
    layout->AddControl(trigger_, {13, 82, 92, 14});
    layout->AddControl(continuous_, {13, 104, 92, 14});
    layout->AddControl(focusLed_, {13, 126, 97, 15}, Anchor::MoveWithWidth);
    // Keeps the group box beneath the controls placed inside its rectangle.
    frame->lower();
    // Both trigger buttons stay disabled until ApplyTriggerEnableRule finds the ORRIN link up.
    trigger_->setEnabled(false);
    continuous_->setEnabled(false);

    // Initialisation from the record.
    const TarnDataSettings settings = context_.forwarding.ReadSettings();
    useOrrinLabel_->setChecked(settings.use_orrin_probe_label);
    // Called directly, because the clicked connection is made only later and setChecked does not
    // emit clicked. It sets the label's read-only state and the button rule, and writes the same
    // value back to the settings.
    OnUseOrrinLabel(settings.use_orrin_probe_label);
    // Set before the textChanged connection below, so showing the stored label does not write it
    // back.
    label_->setText(framework::Utf8ToQString(settings.probe_label));
    lumidotAsCloud_->setChecked(settings.send_lumidot_as_cloud);
    focusLed_->SetStateIcon(0, RedLedIcon(), 70);
    focusLed_->SetStateIcon(1, GreenLedIcon(), 70);

    connect(useOrrinLabel_, &QCheckBox::clicked, this, &MModeTab::OnUseOrrinLabel);
    // textChanged also fires for text set in code (SetLabelText, the probe label message), so
    // those changes are stored as well.
    connect(label_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string label = framework::QStringToUtf8(text);
        context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.probe_label = label; });
        ApplyTriggerEnableRule();
    });
    connect(lumidotAsCloud_, &QCheckBox::clicked, this, [this](bool checked) {
        context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.send_lumidot_as_cloud = checked; });
    });
    connect(trigger_, &QPushButton::clicked, this, &MModeTab::Trigger);
    connect(continuous_, &QPushButton::clicked, this, &MModeTab::ContinuousTrigger);
}

MModeTab::~MModeTab() {
    StopCaptureAtEnd();
}

void MModeTab::StopCaptureAtEnd() {
    // ended_ makes any second call return at once.
    if (ended_)
        return;
    ended_ = true;
    // A capture must not go on forwarding into a program that is going away. Without a link there
    // is nothing to ask (and no call should wait for its deadline at the end of the run).
    auto& service = *context_.orrin.service;
    if (!service.connectionStatusService()->isConnected())
        return;
    auto& capture = *service.dataCaptureService();
    if (capture.isContinuousRunning()) {
        if (capture.stopContinuous())
            spdlog::info("Continuous capture stopped at the end of the run");
        else
            spdlog::error("Continuous capture could not be stopped at the end of the run");
    }
}

void MModeTab::OnUseOrrinLabel(bool checked) {
    context_.forwarding.EditSettings([&](TarnDataSettings& s) { s.use_orrin_probe_label = checked; });
    label_->setReadOnly(checked);
    ApplyTriggerEnableRule();
}

bool MModeTab::UseOrrinLabel() const {
    return useOrrinLabel_->isChecked();
}

void MModeTab::SetLabelText(const QString& label) {
    label_->setText(label);
}

void MModeTab::ApplyTriggerEnableRule() {
    // For example, with the link up, the ORRIN label off and the label empty, both buttons stay
    // disabled.
    const bool enable = orrinConnected_ && (useOrrinLabel_->isChecked() || !label_->text().isEmpty());
    trigger_->setEnabled(enable);
    continuous_->setEnabled(enable);
}

bool MModeTab::CheckHost() {
    if (hostConnected_)
        return true;
    framework::MessageBox(this, kNotLoggedOnText);
    return false;
}

void MModeTab::PostRefresh() {
    framework::PostMessage(mainWindow_, UWM_UpdatePtGroup);
    framework::PostMessage(this, UWM_UpdateProbeLabel());
}

void MModeTab::Trigger() {
    if (!CheckHost())
        return;
    auto& service = *context_.orrin.service;
    lyraproto::TriggerEpoch epoch;
    if (service.dataCaptureService()->trigger(&epoch)) {
        // The project name is taken before the epoch is recorded and forwarded; without a
        // recorder, only the forwarding gets the epoch.
        TakeProjectName(context_.orrin, context_.forwarding);
        if (context_.recorder != nullptr)
            context_.recorder->Record(epoch);
        context_.forwarding.OnTriggerEpoch(epoch);
    } else {
        spdlog::warn("Single trigger failed: {}", service.lastError().message);
    }
    // The refresh is posted whether or not the trigger succeeded.
    PostRefresh();
}

void MModeTab::ContinuousTrigger() {
    auto& service = *context_.orrin.service;
    auto& capture = *service.dataCaptureService();
    // Only a start needs the host: a running capture must stay stoppable when the host link has
    // gone meanwhile.
    if (!hostConnected_ && !capture.isContinuousRunning() && !CheckHost())
        return;
    // busy tells the main window whether a continuous capture is running afterwards: 0 after a
    // stop or a failed start, 1 after a start or a failed stop.
    int busy = 0;
    if (capture.isContinuousRunning()) {
        if (capture.stopContinuous()) {
            spdlog::info("Continuous capture stopped");
            PostRefresh();
            busy = 0;
        } else {
            spdlog::error("Continuous capture could not be stopped");
            busy = 1;
        }
    } else {
        TakeProjectName(context_.orrin, context_.forwarding);
        busy = capture.startContinuous() ? 1 : 0;
        if (busy == 1)
            spdlog::info("Continuous capture started");
        else
            spdlog::error("Continuous capture could not be started");
    }
    framework::PostMessage(mainWindow_, UWM_OrrinBusy, static_cast<WPARAM>(busy));
}

bool MModeTab::event(QEvent* event) {
    if (const auto* message = framework::AsWindowMessage(event);
        message && message->message() == UWM_UpdateProbeLabel()) {
        // The label is reloaded from the stored settings, and its textChanged then stores it
        // again.
        label_->setText(framework::Utf8ToQString(context_.forwarding.ReadSettings().probe_label));
        return true;
    }
    return QWidget::event(event);
}

} // namespace ui
