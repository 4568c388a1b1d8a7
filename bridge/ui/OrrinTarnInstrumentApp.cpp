#include "OrrinTarnInstrumentApp.h"

#include "ApplicationKeys.h"
#include "OrrinTarnInstrumentDlg.h"

#include "BridgeRun.h"
#include "StopSignals.h"
#include "TarnMessenger.h"
#include "VersionText.h"

#include "TarnInstrument.h"
#include "framework/MessageBox.h"

#include <QCommandLineParser>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>

namespace ui {

namespace {

enum ExitStatus : int { kExitOk = 0, kExitUsage = 2 };

// Closes what is open over the main dialog, then the main dialog itself, as the operator would.
// Without a main dialog (before it exists, or while it goes and shows its last message) only what
// is open is closed.
void CloseOpenWindows(COrrinTarnInstrumentDlg* dialog) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != dialog && window->isVisible() && window->isModal())
            window->close();
    if (dialog != nullptr)
        dialog->reject();
}

} // namespace

COrrinTarnInstrumentApp::COrrinTarnInstrumentApp(int& argc, char** argv)
    : QApplication(argc, argv), argc_(argc), argv_(argv),
      versionText_(QString::fromStdString(CaptionVersionText())) {
    setApplicationName(QStringLiteral("OrrinTarnInstrument"));
    setApplicationVersion(versionText_);
    // The platform's registry key; nothing is read or written under it.
    setOrganizationName(QStringLiteral("OrrinTarnInstrument"));
}

int COrrinTarnInstrumentApp::InitInstance() {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The operator's bridge between the Orrin photogrammetry system and the Tarn host."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption tarn(
        QStringLiteral("tarn"), QStringLiteral("The host's socket; without it the connection picker opens."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Write every epoch received to FILE, one protobuf-JSON line "
                       "each (the form orrin-sim --epochs replays)."),
        QStringLiteral("FILE"));
    parser.addOption(tarn);
    parser.addOption(record);
    if (!parser.parse(arguments())) {
        std::fprintf(stderr, "OrrinTarnInstrument: %s\nTry 'OrrinTarnInstrument --help'.\n",
                     qPrintable(parser.errorText()));
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(parser.helpText()));
        return kExitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("OrrinTarnInstrument %s\n", qPrintable(versionText_));
        return kExitOk;
    }

    // A stop signal is taken from here on: it closes what is open (the first message, the logon's
    // picker or prompt, the main window and what is over it, the teardown's last message), so the
    // run ends in order whenever it comes.
    StopSignals stops;
    COrrinTarnInstrumentDlg* mainDialog = nullptr; // while the main dialog can be closed
    QObject::connect(&stops, &StopSignals::StopRequested, &stops, [&] {
        spdlog::info("Signal {}: closing the program", stops.Signal());
        CloseOpenWindows(mainDialog);
    });

    // Log, instrument with its host command handler, composition.
    BridgeRun run;
    if (!run.FolderProblem().empty()) {
        // The operator keeps working, but must know that nothing set here will be kept.
        const QString text =
            QString::fromStdString(run.FolderProblem() + "; the settings and the log cannot be kept");
        std::fprintf(stderr, "OrrinTarnInstrument: %s\n", qPrintable(text));
        framework::MessageBox(nullptr, (text.left(1).toUpper() + text.mid(1) + u'.').toStdWString(), {},
                              framework::MB_OK | framework::MB_ICONWARNING);
    }
    if (stops.Requested())
        return kExitOk;
    if (!run.LogProblem().empty())
        std::fprintf(stderr, "OrrinTarnInstrument: the log cannot be written: %s\n",
                     run.LogProblem().c_str());
    if (parser.isSet(record)) {
        std::string error;
        if (!run.OpenRecorder(parser.value(record).toStdString(), &error)) {
            spdlog::error("The epochs cannot be recorded: {}", error);
            std::fprintf(stderr, "OrrinTarnInstrument: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    auto forwarding = run.Composition().ForwardingController();
    auto orrin = run.Composition().PhotogrammetryController();
    run.WireEpochs();

    auto dialog = std::make_unique<COrrinTarnInstrumentDlg>(PageContext{*orrin, *forwarding, run.Recorder()});
    dialog->SetVersionText(versionText_);
    ApplicationKeys keys;
    keys.SetMainWindow(dialog.get());
    run.Messenger().SetNamesReceiver(dialog.get());

    mainDialog = dialog.get();

    run.Instrument().GetAutoSock()->ParseCommandLine(argc_, argv_);
    dialog->ConnectToTarn();

    // A stop asked for before the modal run ends it as soon as it has started.
    if (stops.Requested())
        QTimer::singleShot(0, dialog.get(), &QDialog::reject);
    dialog->exec();

    // Teardown: the dialog stops a running capture, waits for its worker and writes the data
    // settings; then the shared objects go, the host link closes and the log ends.
    run.Messenger().SetNamesReceiver(nullptr);
    keys.SetMainWindow(nullptr);
    mainDialog = nullptr; // its destructor may still show a message, which a signal closes
    dialog.reset();
    orrin.reset();
    forwarding.reset();
    run.End();
    return kExitOk;
}

} // namespace ui
