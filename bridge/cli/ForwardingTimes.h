#pragma once
// How long each streamed epoch took to forward (from the client library's callback until the SDK
// had written its last frame), collected on the event thread and read out once a second by the
// progress report.

#include <chrono>
#include <mutex>
#include <vector>

class ForwardingTimes {
public:
    void Add(std::chrono::steady_clock::duration took) {
        std::lock_guard lock(mutex_);
        samples_.push_back(std::chrono::duration<double, std::milli>(took).count());
    }

    // The 99th percentile in milliseconds of the samples since the previous call (0 without any),
    // and the samples are dropped.
    double TakeP99();

private:
    std::mutex mutex_; // the event thread adds while the main thread takes
    std::vector<double> samples_;
};
