#pragma once
// Records every epoch the photogrammetry system delivers to a file, one protobuf-JSON
// TriggerEpoch a line (the form the photogrammetry simulator replays), so that a site's session
// can be reproduced offline.
//
// Threads: Record may be called from any thread; lines never interleave. Each line is flushed as
// it is written, so a crash loses at most the epoch being written.

#include "Project.pb.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

class EpochRecorder {
public:
    EpochRecorder() = default;
    ~EpochRecorder();
    EpochRecorder(const EpochRecorder&) = delete;
    EpochRecorder& operator=(const EpochRecorder&) = delete;

    // Creates or truncates the file. False with a reason when it cannot be opened.
    bool Open(const std::filesystem::path& path, std::string* error);
    // Appends the epoch. False (and logged, once) when the line cannot be written; the recorder
    // keeps trying with the next epoch.
    bool Record(const lyraproto::TriggerEpoch& epoch);
    void Close();

    std::uint64_t Recorded() const;
    std::uint64_t Failed() const;

private:
    mutable std::mutex mutex_; // one line at a time, and the counts
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::uint64_t recorded_ = 0;
    std::uint64_t failed_ = 0;
};
