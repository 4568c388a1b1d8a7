#pragma once
// The bridge's log: one asynchronous logger, "OrrinTarnInstrument", the process's default logger,
// writing a rotating file "OrrinTarnInstrument.log" (5 MiB a file, 50 files kept, appended to at
// start) in the settings folder through one writer thread whose queue of 8192 records blocks its
// callers when full. Trace records are dropped at the file; debug and above are written.

#include <cstddef>
#include <filesystem>
#include <string>

struct LogOptions {
    std::size_t maxFileBytes = 5u * 1024u * 1024u;
    std::size_t maxFiles = 50;
    std::size_t queueRecords = 8192;
};

// Sets up the log in `folder` and writes "Starting OrrinTarnInstrument v.<version>". When the file
// cannot be opened the logger still exists (writing nowhere), so the program runs on, and `error`
// says why. False in that case.
bool StartLogging(const std::filesystem::path& folder, const std::string& version, std::string* error,
                  const LogOptions& options = {});

// Writes "Exiting OrrinTarnInstrument...", flushes and stops the log (its writer thread included).
void StopLogging();

// The log file's path in `folder`.
std::filesystem::path LogFilePath(const std::filesystem::path& folder);
