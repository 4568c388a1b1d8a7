#pragma once
// COrrinTarnInstrumentApp: the operator's program from start to end. InitInstance builds the
// version text, starts the log, builds the shared objects, hands the command line to the SDK
// (a host socket given there replaces the connection picker), logs on to the host once, runs the
// main dialog modally and, when it closes, tears everything down in order; no event loop runs
// after the dialog.
//
// SIGINT and SIGTERM close the main dialog as the operator would (every dialog open over it
// first), so a desktop logout or a service manager ends the run with the same teardown, the
// settings written, and exit status 0.
//
// Command line: [--tarn HOST:PORT] [--record FILE] [--help] [--version].

#include <QApplication>
#include <QString>

namespace ui {

class COrrinTarnInstrumentApp : public QApplication {
    Q_OBJECT
public:
    COrrinTarnInstrumentApp(int& argc, char** argv);

    // Runs the whole program; returns the process's exit status (0 after an orderly run, 2 for a
    // wrong command line or a record file that cannot be opened).
    int InitInstance();

    // The caption's version text, for example "1.0.0-ver16 (x64)".
    const QString& VersionText() const { return versionText_; }

private:
    int argc_;
    char** argv_;
    QString versionText_;
};

} // namespace ui
