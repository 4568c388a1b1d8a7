/*
 * Formats the compiled-in version for the window caption and for the log's start line.
 */
#include "VersionText.h"

#include <fmt/format.h>

std::string CaptionVersionText(const framework::VersionInfo& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (version.productVersion.empty()) {
        // With no product version and build 16, version 1.0.0 becomes "1.0.0-16 (x64)".
        text += fmt::format("-{}", version.build);
    } else if (const auto dash = version.productVersion.find('-'); dash != std::string::npos) {
        // From "1.0.0-ver16" the suffix "-ver16" is kept. A product version without a '-' adds
        // nothing, giving "1.0.0 (x64)".
        text += version.productVersion.substr(dash);
    }
    return text + " (x64)";
}

std::string LogVersionText(const framework::VersionInfo& version) {
    return fmt::format("{}.{}.{}.{} (x64)", version.major, version.minor, version.patch, version.build);
}
