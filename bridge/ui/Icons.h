#pragma once
// The program's icons, drawn here at every size asked for (no image files to ship or lose).

#include <QIcon>

namespace ui {

QIcon RedLedIcon();   // an LED that is off or failing
QIcon GreenLedIcon(); // an LED that is on
QIcon SettingsIcon(); // a gear, for the connection settings button
QIcon DockIcon();     // a window going into a frame, for the host's docking button
QIcon ProgramIcon();  // the bridge: a photogrammetry target beside the host's instrument mark

} // namespace ui
