#pragma once
// One run of the headless front end: the same settings files, naming rules, SDK and logon as the
// operator's program, one command, and an orderly end that writes the data settings.
//
// Threads: everything runs on the main thread, which also dispatches the host link's callbacks
// while it waits; continuous-capture epochs are forwarded on the client library's event thread,
// automeasure and bundle run on a worker thread so that the host link stays served meanwhile.

#include "CliOptions.h"

#include <string>

// Exit statuses.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1, // the command failed (the bridge's message says which)
    kExitUsage = 2,  // the command line is wrong
    kExitHostNotLoggedOn = 3,
    kExitOrrinUnreachable = 4,
    kExitSettingsNotSaved = 5, // the work was done, but the data settings could not be written
};

// Runs the whole program after the command line was parsed; returns the exit status.
int RunHeadless(const CliOptions& options);
