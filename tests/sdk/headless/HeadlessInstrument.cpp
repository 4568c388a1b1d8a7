// An instrument program without widgets: a QCoreApplication, no display. It logs on through the
// command-line socket, sends one point and ends; without a socket the logon must fail cleanly
// (there is no picker to show).
//
//   headless-instrument [--tarn HOST:PORT]
//
// Exit code 0 after the point was sent, 1 when the logon failed.

#include "TarnInstrument.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // The base Messenger refuses every request; this program only sends.
    TarnInstrument instrument(*new Messenger);
    instrument.GetAutoSock()->ParseCommandLine(argc, argv);
    if (!instrument.Logon(212, "Headless")) {
        std::puts("logon failed");
        return 1;
    }
    Tarnvector position{1.0, 2.0, 3.0};
    Tarnvector uncertainty{0.001, 0.001, 0.001};
    instrument.SendPointToTarn(position, uncertainty, 0.0, 0.0, false, "H1", "Group1", "Collection1", {});
    std::puts("point sent");
    return 0;
}
