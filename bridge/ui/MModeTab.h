#pragma once
// The M-Mode page: a single trigger forwarded at once, continuous capture started and stopped,
// the target label for probe points and the LUMIDOT option of the data settings, and the
// "Keyboard focus" lamp that shows whether F5 and F8 reach the program.
//
// Threads: the commands run on the UI thread; a single trigger blocks it until the epoch has been
// delivered and forwarded (or the call's deadline passed). During continuous capture the epochs
// are forwarded on the client library's thread, not here.

#include "PageContext.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ui {

class CLedButton;

class MModeTab : public QWidget {
    Q_OBJECT
public:
    MModeTab(PageContext context, QObject* mainWindow, QWidget* parent = nullptr);
    ~MModeTab() override; // stops a running continuous capture

    // Stops a running continuous capture (at the end of the run, before the settings are
    // written, so that they hold the last names used). No message, no host check.
    void StopCaptureAtEnd();

    void SetHostConnected(bool connected) { hostConnected_ = connected; }
    bool HostConnected() const { return hostConnected_; }
    void SetOrrinConnected(bool connected) { orrinConnected_ = connected; }
    bool OrrinConnected() const { return orrinConnected_; }

    // "Trigger" (also F5) and "Continuous Trigger" (also F8).
    void Trigger();
    void ContinuousTrigger();

    // Both trigger buttons follow the label rule (photogrammetry connected, and a label or the
    // photogrammetry system's labels).
    void ApplyTriggerEnableRule();
    // The target label edit takes `label` (as a name from the host does).
    void SetLabelText(const QString& label);
    bool UseOrrinLabel() const;

    QPushButton* TriggerButton() const { return trigger_; }
    QPushButton* ContinuousButton() const { return continuous_; }
    QCheckBox* UseOrrinLabelCheck() const { return useOrrinLabel_; }
    QLineEdit* LabelEdit() const { return label_; }
    QCheckBox* LumidotCheck() const { return lumidotAsCloud_; }
    CLedButton* KeyboardFocusLed() const { return focusLed_; }

protected:
    bool event(QEvent* event) override;

private:
    bool CheckHost();
    void OnUseOrrinLabel(bool checked);
    void PostRefresh();

    PageContext context_;
    QObject* mainWindow_;
    bool hostConnected_ = false;
    bool orrinConnected_ = false;
    bool ended_ = false; // StopCaptureAtEnd has run

    QCheckBox* useOrrinLabel_;
    QLineEdit* label_;
    QCheckBox* lumidotAsCloud_;
    QPushButton* trigger_;
    QPushButton* continuous_;
    CLedButton* focusLed_;
};

} // namespace ui
