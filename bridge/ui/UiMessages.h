#pragma once
// The operator interface's posted window messages. The four fixed ones go to the main dialog;
// the registered ones go to the tab pages. Threads other than the UI thread reach the interface
// only through these.

#include "framework/WindowMessages.h"

namespace ui {

// wParam: 1 connected, 0 not. Posted by the photogrammetry controller's status callback.
constexpr UINT UWM_OrrinConnection = framework::WM_APP + 0;
// wParam: 1. Posted by the connect command after a successful logon.
constexpr UINT UWM_TarnConnection = framework::WM_APP + 1;
// wParam: 1 busy, 0 idle. Posted by the continuous command, the S-Mode worker and the end of a
// continuous run.
constexpr UINT UWM_OrrinBusy = framework::WM_APP + 2;
// wParam unused. The group edit shows the record's point group again.
constexpr UINT UWM_UpdatePtGroup = framework::WM_APP + 3;

// Registered once per process; the same number on every call.
UINT UWM_UpdateProbeLabel(); // "UWM_UpdateProbeLabel", to the M-Mode page
UINT UWM_AutomeasureDone();  // "UWM_AutomeasureDone", to the S-Mode page; wParam 1 success
UINT UWM_BundleDone();       // "UWM_BundleDone", to the S-Mode page; wParam 1 success

// Shown by both pages when a command needs the host and the instrument is not logged on.
inline constexpr const wchar_t* kNotLoggedOnText =
    L"Tarn is not connected, or you are not logged in to the instrument.";

} // namespace ui
