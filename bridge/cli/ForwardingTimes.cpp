/*
 * Takes the 99th-percentile read-out and empties the sample store.
 */
#include "ForwardingTimes.h"

#include <algorithm>
#include <cmath>

double ForwardingTimes::TakeP99() {
    std::vector<double> samples;
    {
        std::lock_guard lock(mutex_);
        // The swap happens under the lock, so the selection below does not block Add.
        samples.swap(samples_);
    }
    if (samples.empty())
        return 0.0;
    // Nearest rank: 100 samples give index 98, and one sample gives index 0.
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(samples.size()))) - 1;
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank), samples.end());
    return samples[rank];
}
