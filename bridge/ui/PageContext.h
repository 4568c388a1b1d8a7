#pragma once
// What the main dialog and its tab pages work with: the photogrammetry controller (its
// `service` for the requests), the forwarding controller (every read and edit of the shared
// data settings goes through its lock) and, when the program records epochs, the recorder.
// None of it is owned: the composition owns the controllers and outlives the dialog.

class EpochRecorder;
class OrrinController;
class TarnInstrumentController;

namespace ui {

struct PageContext {
    OrrinController& orrin;
    TarnInstrumentController& forwarding;
    EpochRecorder* recorder = nullptr; // also gets the epochs a single trigger returns
};

} // namespace ui
