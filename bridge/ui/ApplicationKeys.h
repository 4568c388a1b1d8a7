#pragma once
// F5 and F8 for the whole application: F5 runs the M-Mode page's "Trigger", F8 its "Continuous
// Trigger", whichever control has the focus, whether or not the buttons are enabled, with or
// without Shift or Ctrl (Alt combinations are left to the window system), and again for every
// auto-repeated press. They act while the main dialog is the window in front; while another
// dialog or a message box of the program is open over it they are left alone, so that a command
// never starts inside another one.
//
// Threads: the UI thread (an application event filter).

#include <QObject>
#include <QPointer>

namespace ui {

class COrrinTarnInstrumentDlg;

class ApplicationKeys : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application; `mainWindow` may be null until the dialog exists.
    explicit ApplicationKeys(QObject* parent = nullptr);
    ~ApplicationKeys() override;

    // The application's main window; the keys act only when it is a COrrinTarnInstrumentDlg.
    void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mainWindow_;
};

} // namespace ui
