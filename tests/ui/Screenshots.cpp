// Renders the operator's dialogs to PNG files for the documentation, with real data in them: the
// main dialog on both tabs, the connection settings dialog and the 3D file list, put together as
// the program does and connected to both simulators over loopback.
//
//   ui_screenshots OUTPUT_FOLDER        (run it under a display, e.g. xvfb-run)

#include "TestApplication.h"
#include "TestEnvironment.h"

#include "BridgeComposition.h"
#include "ItemSelectionDlg.h"
#include "LedButton.h"
#include "MModeTab.h"
#include "OrrinServerSettingsDlg.h"
#include "OrrinTarnInstrumentDlg.h"
#include "SModeTab.h"
#include "SettingsStore.h"
#include "TarnInstrument.h"
#include "TarnMessenger.h"
#include "orrinsim/Simulator.h"
#include "tarnhostsim/HostSimulator.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>

namespace {

// Processes events until the predicate holds or 20 seconds pass, and returns false on timeout.
// Callers that ignore the result just take the picture as things stand.
template <typename Predicate>
bool Until(Predicate done) {
    return testsupport::ProcessEventsUntil(done, 20000);
}

// Pending events are processed first so that queued repaints are in the grab. The outcome is
// printed for each file, and the return value feeds the exit status.
bool Save(QWidget& widget, const std::filesystem::path& path) {
    QCoreApplication::processEvents();
    const bool saved = widget.grab().save(QString::fromStdString(path.string()), "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.string().c_str());
    return saved;
}

// Prints the reason to stderr and returns 1, which main returns as its exit status.
int Fail(const char* what) {
    std::fprintf(stderr, "ui_screenshots: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return Fail("usage: ui_screenshots OUTPUT_FOLDER");
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    // create_directories does nothing when the folder already exists.
    std::filesystem::create_directories(out);
    // Created before any settings are written, so the settings paths below resolve inside the test
    // environment.
    testsupport::ScopedTestEnvironment env;
    QApplication app(argc, argv);

    tarnhostsim::Options hostOptions;
    hostOptions.announce = false;
    // Empty log callbacks keep the simulators' output out of the tool's own output.
    hostOptions.log = [](const std::string&) {};
    tarnhostsim::HostSimulator host(hostOptions);
    orrinsim::Options orrinOptions;
    orrinOptions.log = [](const std::string&) {};
    orrinsim::Simulator orrin(orrinOptions);
    // Both simulators must be listening before the photogrammetry port is read and the logon is
    // tried.
    if (!host.Start() || !orrin.Start())
        return Fail("the simulators did not start");
    OrrinServerSettings server;
    server.port = static_cast<std::uint16_t>(orrin.Port());
    SaveServerSettings(GetServerSettingsPath(), server);
    // Fixed values that are not the simulator's, so the fields in the pictures show the operator's
    // own entries.
    TarnDataSettings data;
    data.collection = "Hall 3 fixture";
    data.use_orrin_collection = false;
    data.use_orrin_pt_group = false;
    data.pt_group = "Group1";
    data.use_orrin_probe_label = false;
    data.probe_label = "P1";
    data.exclude_wildcards = "_*,TMP*";
    SaveDataSettings(GetDataSettingsPath(), data);

    auto* messenger = new TarnMessenger;
    TarnInstrument instrument(*messenger);
    int status = 0;
    {
        BridgeComposition composition(&instrument);
        composition.WireEpochs();
        ui::COrrinTarnInstrumentDlg dialog(
            ui::PageContext{*composition.PhotogrammetryController(), *composition.ForwardingController()});
        // Cleared again at 619, before the dialog is destroyed at the end of this scope.
        messenger->SetNamesReceiver(&dialog);
        const std::string socket = "--tarn=" + host.Address();
        // The host address is passed in the same --tarn form the program reads from its own
        // command line.
        const char* arguments[] = {"ui_screenshots", socket.c_str()};
        instrument.GetAutoSock()->ParseCommandLine(2, arguments);
        // An early return inside the scope still runs the destructors of the dialog and the
        // composition.
        if (!dialog.ConnectToTarn())
            return Fail("the logon failed");
        dialog.show();
        // Both LEDs must reach state 1 before the first picture is taken.
        if (!Until([&] { return dialog.OrrinLed()->State() == 1 && dialog.TarnLed()->State() == 1; }))
            return Fail("the connections did not come up");

        // S-Mode after the whole project went to the host.
        dialog.SMode()->GetProject();
        Until([&] { return !host.Received("TarnIPNetworkElementList").empty(); });
        QCoreApplication::processEvents();
        // OR-ing keeps the exit status at 1 after any failed save, while the remaining pictures
        // are still taken.
        status |= Save(dialog, out / "main-dialog-s-mode.png") ? 0 : 1;

        // M-Mode after a few single triggers (the label and the group have advanced).
        dialog.Tabs()->setCurrentIndex(1);
        dialog.MMode()->KeyboardFocusLed()->SetState(1);
        for (int i = 0; i < 3; ++i)
            dialog.MMode()->Trigger();
        // At least four station lists: one from the project at 592, plus three more after the
        // triggers.
        Until([&] { return host.Received("TarnIPNetworkElementList").size() >= 4; });
        status |= Save(dialog, out / "main-dialog-m-mode.png") ? 0 : 1;

        ui::OrrinServerSettingsDlg settings(&dialog);
        settings.settings = server;
        settings.show();
        status |= Save(settings, out / "connection-settings.png") ? 0 : 1;
        settings.hide();

        ui::ItemSelectionDlg list(&dialog);
        list.title = "Select 3D file";
        // The list is filled from the project's 3D files, and the first row is made current so
        // that OK shows as enabled.
        composition.Service()->projectService()->getProject3DFiles(list.items);
        list.show();
        list.List()->setCurrentRow(0);
        status |= Save(list, out / "select-3d-file.png") ? 0 : 1;
        list.hide();

        // Detaches the dialog from the messenger before the dialog goes out of scope.
        messenger->SetNamesReceiver(nullptr);
    }
    orrin.Stop();
    host.Stop();
    return status;
}
