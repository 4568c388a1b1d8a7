/*
 * Writes each TriggerEpoch as one line of protobuf JSON to an open file, with one mutex guarding
 * the file handle, its path and the recorded and failed counts. Open must come before Record.
 * Close, also run by the destructor, stops writing until Open is called again.
 */
#include "EpochRecorder.h"

#include <google/protobuf/util/json_util.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

EpochRecorder::~EpochRecorder() {
    Close();
}

// Calling it again closes the current file first, so a recorder writes one file at a time. The
// counts are not reset on reopening.
bool EpochRecorder::Open(const std::filesystem::path& path, std::string* error) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr)
        std::fclose(file_);
    // Mode "w" truncates the file, and the "e" flag is glibc's close-on-exec.
    file_ = std::fopen(path.c_str(), "we");
    if (file_ == nullptr) {
        if (error != nullptr)
            *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    return true;
}

bool EpochRecorder::Record(const lyraproto::TriggerEpoch& epoch) {
    std::string line;
    // The JSON conversion runs before the lock is taken, so concurrent callers convert in parallel
    // and hold the mutex only for the write.
    const auto status = google::protobuf::util::MessageToJsonString(epoch, &line);
    std::lock_guard lock(mutex_);
    if (file_ == nullptr)
        return false;
    bool ok = status.ok();
    if (ok) {
        line += '\n';
        // A short write or a failed flush counts as a failure.
        ok = std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
    }
    if (!ok) {
        // Only the first failure is logged; later ones are only counted, and Failed reports the
        // count.
        if (failed_++ == 0)
            spdlog::error("Recording to {} failed: {}", path_.string(),
                          status.ok() ? std::strerror(errno) : status.ToString());
        return false;
    }
    ++recorded_;
    return true;
}

// Leaves the path and the counts as they are, so Recorded and Failed can still be read after
// Close.
void EpochRecorder::Close() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::uint64_t EpochRecorder::Recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

std::uint64_t EpochRecorder::Failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}
