#pragma once
// The settings store: the folder of the bridge's files and the JSON files of its two records.
//
// Each file holds one root object with one member named after the file's stem, whose value holds
// the persisted fields in their table order, as cereal's JSON output archive writes them (four
// blanks of indentation). Reading assigns field by field and stops at the first missing or
// mistyped member: the fields read before it keep their new values, the rest keep what the record
// held. Writing goes to a temporary file that replaces the old one only when complete, so a
// failed write never leaves a half-written file. Nothing throws; failures are plain booleans,
// with a reason for those who want one.

#include "SettingsRecords.h"

#include <filesystem>
#include <string>

// The folder of the settings files and the log: <common application data>/Nordvane/
// OrrinTarnInstrument, created with its missing parents. When it cannot be created, `error`
// (when given) receives the reason and the path is returned all the same.
std::filesystem::path GetSettingsFolder();
std::filesystem::path GetSettingsFolder(std::string* error);

std::filesystem::path GetServerSettingsPath(); // folder / "OrrinServerSettings.json"
std::filesystem::path GetDataSettingsPath();   // folder / "TarnDataSettings.json"

// True when the whole record was read.
bool LoadServerSettings(const std::filesystem::path& path, OrrinServerSettings& record,
                        std::string* error = nullptr);
bool LoadDataSettings(const std::filesystem::path& path, TarnDataSettings& record,
                      std::string* error = nullptr);

// True when the file was written.
bool SaveServerSettings(const std::filesystem::path& path, const OrrinServerSettings& record,
                        std::string* error = nullptr);
bool SaveDataSettings(const std::filesystem::path& path, const TarnDataSettings& record,
                      std::string* error = nullptr);

// The JSON text that the save operations write for `record` under the root member `rootName`.
std::string ServerSettingsJson(const OrrinServerSettings& record, const std::string& rootName);
std::string DataSettingsJson(const TarnDataSettings& record, const std::string& rootName);
