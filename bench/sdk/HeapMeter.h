#pragma once
// Peak heap use of a stretch of the program: every operator new/delete made by the thread that
// started the meter (in the libraries too) is counted while it runs, by usable block size. Other
// threads (an in-process host) are not counted.

#include <cstddef>

namespace heapmeter {

// Starts counting the calling thread's allocations from zero.
void Start();
// Stops counting; returns the highest number of bytes that were live at once above the level at
// Start (blocks freed meanwhile that were allocated before Start count negative).
std::size_t Stop();

} // namespace heapmeter
