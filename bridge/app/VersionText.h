#pragma once
// The program's version as the operator sees it, built from the version compiled into the program.

#include "framework/Version.h"

#include <string>

// The caption: major.minor.build, then the product version's part from its first '-' (or "-"
// and the fourth version part when there is no product version), then " (x64)";
// for example "1.0.0-ver16 (x64)".
std::string CaptionVersionText(const framework::VersionInfo& version = framework::ProgramVersion());

// The start line's version: the four parts and " (x64)", for example "1.0.0.16 (x64)".
std::string LogVersionText(const framework::VersionInfo& version = framework::ProgramVersion());
