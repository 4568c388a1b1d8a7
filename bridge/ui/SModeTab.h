#pragma once
// The S-Mode page: the open project or one of its 3D files to the host, automeasure and bundle
// adjustment on a worker thread (their buttons exist hidden), and the wildcard exclusion of the
// data settings.
//
// Threads: everything runs on the UI thread but the worker, which calls the photogrammetry
// system and the forwarding, touches no control and reports only by posting: busy to the main
// window, the outcome to this page. At most one worker exists; it is joined before the next one
// starts and before the page goes.

#include "PageContext.h"

#include <QWidget>

#include <thread>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ui {

class SModeTab : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` receives the posted messages for the main dialog.
    SModeTab(PageContext context, QObject* mainWindow, QWidget* parent = nullptr);
    ~SModeTab() override; // joins the worker

    // All six controls together.
    void EnableControls(bool enable);
    void SetHostConnected(bool connected) { hostConnected_ = connected; }
    bool HostConnected() const { return hostConnected_; }

    // The commands of the four buttons.
    void GetProject();
    void Get3DFile();
    void RunAutomeasure();
    void RunBundle();

    // Waits for a worker thread to end (at the end of the run, before the settings are written).
    void JoinWorker();
    // Whether a worker thread exists (running, or ended and not yet joined).
    bool HasWorker() const { return worker_.joinable(); }

    QPushButton* GetProjectButton() const { return getProject_; }
    QPushButton* Get3DFileButton() const { return get3DFile_; }
    QPushButton* AutomeasureButton() const { return automeasure_; }
    QPushButton* BundleButton() const { return bundle_; }
    QCheckBox* WildcardsCheck() const { return useWildcards_; }
    QLineEdit* WildcardsEdit() const { return wildcards_; }

protected:
    bool event(QEvent* event) override;

private:
    bool CheckHost();
    void StartWorker(bool automeasure);
    void OnWorkerDone(bool automeasure, bool succeeded);

    PageContext context_;
    QObject* mainWindow_;
    bool hostConnected_ = false;
    std::thread worker_;

    QPushButton* getProject_;
    QPushButton* get3DFile_;
    QPushButton* automeasure_;
    QPushButton* bundle_;
    QCheckBox* useWildcards_;
    QLineEdit* wildcards_;
};

} // namespace ui
