#pragma once
// The headless front end's command line:
//   orrin-tarn [--orrin HOST:PORT] [--tarn HOST:PORT] [--record FILE] [--connect-timeout SECONDS] COMMAND
// with COMMAND one of: trigger [N] | continuous SECONDS | project | files | file NAME |
// automeasure | bundle. The environment variable ORRIN_TARN_DEADLINE_MS (milliseconds, above 0)
// caps the deadline of every call to the photogrammetry system, so that a test of a stalled
// server need not wait the full deadlines (trigger 30 s, automeasure and bundle 30 min, others
// 10 s).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class QCoreApplication;

enum class CliCommand { Trigger, Continuous, Project, Files, File, Automeasure, Bundle };

struct HostPort {
    std::string host;
    unsigned short port = 0;
};

struct CliOptions {
    std::optional<HostPort> orrin; // overrides the server settings for this run only
    std::string tarn;              // HOST:PORT of the host, as given
    std::string recordPath;        // empty: nothing recorded
    double connectTimeoutSeconds = 10.0;
    std::optional<std::chrono::milliseconds> deadlineCap; // ORRIN_TARN_DEADLINE_MS
    CliCommand command = CliCommand::Trigger;
    int triggers = 1;        // trigger N
    double seconds = 0.0;    // continuous SECONDS
    std::string fileName;    // file NAME
    std::string commandLine; // the command and its arguments, for the summary
};

enum class ParseOutcome { Run, Exit, Error };

// Parses the application's arguments. On Exit (help, version) the text to print is in `message`
// and the exit status is 0; on Error `message` says what is wrong.
ParseOutcome ParseCommandLine(const QCoreApplication& app, CliOptions& options, std::string& message);

// "HOST:PORT" with a port from 1 to 65535; a bracketed IPv6 host loses its brackets.
std::optional<HostPort> ParseHostPort(const std::string& text);
