// OrrinTarnInstrument: the operator's bridge program.

#include "OrrinTarnInstrumentApp.h"
#include "ProcessSignals.h"

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    ui::COrrinTarnInstrumentApp app(argc, argv);
    return app.InitInstance();
}
