// orrin-tarn: the bridge without a window, for scripts, demos and black-box tests.

#include "CliOptions.h"
#include "HeadlessSession.h"
#include "ProcessSignals.h"

#include "framework/Version.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    // No widgets and no display: the SDK's logon runs on a plain event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("orrin-tarn");
    QCoreApplication::setOrganizationName("OrrinTarnInstrument");
    QCoreApplication::setApplicationVersion(
        QString::fromStdString(framework::ProgramVersion().productVersion));

    CliOptions options;
    std::string message;
    switch (ParseCommandLine(app, options, message)) {
    case ParseOutcome::Exit:
        std::printf("%s\n", message.c_str());
        return kExitOk;
    case ParseOutcome::Error:
        std::fprintf(stderr, "orrin-tarn: %s\nTry 'orrin-tarn --help'.\n", message.c_str());
        return kExitUsage;
    case ParseOutcome::Run:
        break;
    }
    return RunHeadless(options);
}
