#pragma once
// Signals whose default action would end the program where a failed call is the better answer.

// Ignores SIGXFSZ, so that a write past the file-size limit fails with an error (the log and the
// settings store report it) instead of ending the program mid-run. Call once, early in main.
void IgnoreFileSizeSignal();
