#pragma once
// COrrinTarnInstrumentDlg: the bridge's main window. It shows both connection states, logs on to
// the host, opens the connection settings, edits the collection and point-group naming, keeps
// itself on top on request, hosts the S-Mode and M-Mode pages and the SDK's docking button, and
// receives every notification from other threads as a posted window message (UiMessages.h).
//
// Threads: everything here runs on the UI thread. The photogrammetry controller's status
// callback and the end of a continuous run arrive on the client library's thread and only post
// (through a PostTarget that the dialog detaches before it goes).
//
// The shared data settings are read and edited only through the forwarding controller's lock.
// The dialog reads both settings files when it is first shown and writes the data settings
// when it is destroyed, after a running capture was stopped and the S-Mode worker joined.

#include "PageContext.h"
#include "PostTarget.h"

#include "HostNames.h"

#include <QDialog>

#include <boost/signals2/connection.hpp>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class TarnInstrument;

namespace ui {

class CLedButton;
class DialogTemplateLayout;
class MModeTab;
class SModeTab;

class COrrinTarnInstrumentDlg : public QDialog, public HostNamesReceiver {
    Q_OBJECT
public:
    explicit COrrinTarnInstrumentDlg(PageContext context, QWidget* parent = nullptr);
    ~COrrinTarnInstrumentDlg() override;

    // "Connect to Tarn instrument": logs on to the host. Also run once before the window is
    // shown. True when the host link came up.
    bool ConnectToTarn();
    bool HostConnected() const { return hostConnected_; }

    // Names from the host (UI thread): each non-empty name goes into its edit unless the
    // matching "Use ORRIN ..." box is checked.
    void NamesFromHost(const std::string& collection, const std::string& group,
                       const std::string& target) override;

    // The caption (the program's version text); set before the dialog is shown.
    void SetVersionText(const QString& text) { versionText_ = text; }
    // Whether the window is kept above others.
    void SetTopmost(bool topmost);
    bool Topmost() const;
    bool Busy() const { return busy_; }

    // The page pointers exist once the dialog has been shown.
    SModeTab* SMode() const { return sMode_; }
    MModeTab* MMode() const { return mMode_; }
    QTabWidget* Tabs() const { return tabs_; }
    CLedButton* OrrinLed() const { return orrinLed_; }
    CLedButton* TarnLed() const { return tarnLed_; }
    QPushButton* SettingsButton() const { return settingsButton_; }
    QPushButton* ConnectButton() const { return connectButton_; }
    QCheckBox* TopmostCheck() const { return topmost_; }
    QCheckBox* UseOrrinCollectionCheck() const { return useOrrinCollection_; }
    QLineEdit* CollectionEdit() const { return collection_; }
    QCheckBox* UseOrrinGroupCheck() const { return useOrrinGroup_; }
    QLineEdit* GroupEdit() const { return group_; }
    QCheckBox* IncGroupCheck() const { return incGroup_; }

    void ShowAboutBox();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void CreatePages();
    void StartPhotogrammetryConnection();
    void ApplyOrrinState(bool connected);
    void ApplyHostState(bool connected);
    void WatchHostLink();
    void ApplyBusyState(bool busy);
    // The dialog's own controls that a capture locks and a lost photogrammetry link frees.
    void EnableOwnControls(bool enable);
    void OnUseOrrinCollection(bool checked);
    void OnUseOrrinGroup(bool checked);
    void ShowGroupFromRecord();
    void EndOfRun();
    TarnInstrument& Instrument() const;

    PageContext context_;
    std::shared_ptr<PostTarget> postTarget_;
    boost::signals2::scoped_connection continuousStopped_;
    bool hostConnected_ = false;
    bool busy_ = false;
    bool initialised_ = false;
    bool ended_ = false;
    QString versionText_;
    // The link states the lamps and the log show.
    bool orrinShown_ = false;
    bool hostShown_ = false;
    QTimer* hostWatch_ = nullptr;

    DialogTemplateLayout* layout_;
    CLedButton* orrinLed_;
    CLedButton* tarnLed_;
    QPushButton* settingsButton_;
    QPushButton* connectButton_;
    QCheckBox* topmost_;
    QCheckBox* useOrrinCollection_;
    QLineEdit* collection_;
    QCheckBox* useOrrinGroup_;
    QLineEdit* group_;
    QCheckBox* incGroup_;
    QTabWidget* tabs_ = nullptr;
    SModeTab* sMode_ = nullptr;
    MModeTab* mMode_ = nullptr;
};

} // namespace ui
