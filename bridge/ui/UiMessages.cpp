#include "UiMessages.h"

namespace ui {

// Registered when the program loads, as the numbers must be known before any window exists.
namespace {
const UINT updateProbeLabel = framework::RegisterWindowMessage(L"UWM_UpdateProbeLabel");
const UINT automeasureDone = framework::RegisterWindowMessage(L"UWM_AutomeasureDone");
const UINT bundleDone = framework::RegisterWindowMessage(L"UWM_BundleDone");
} // namespace

UINT UWM_UpdateProbeLabel() {
    return updateProbeLabel;
}

UINT UWM_AutomeasureDone() {
    return automeasureDone;
}

UINT UWM_BundleDone() {
    return bundleDone;
}

} // namespace ui
