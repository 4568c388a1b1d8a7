#pragma once
// A program of the project run as a child process by a test: started with arguments and extra
// environment, its output collected, killed when the test ends whatever happened.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

class ChildProcess {
public:
    // Starts `program` with `arguments`; `environment` adds to (and overrides) the test's own.
    // `inChild`, when given, runs in the child between fork and exec (to set resource limits,
    // say): only async-signal-safe calls there.
    ChildProcess(const std::string& program, const QStringList& arguments,
                 const QProcessEnvironment& environment = {}, std::function<void()> inChild = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until `pattern` (a regular expression) matches the collected standard error (or
    // output); returns the first capture group (the whole match without one), nullopt when the
    // program ended or the time ran out first.
    std::optional<std::string> WaitForError(const std::string& pattern,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::optional<std::string> WaitForOutput(const std::string& pattern,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Writes a line to the program's standard input.
    void WriteLine(const std::string& line);
    // Sends a signal (SIGINT, SIGTERM, ...).
    void Signal(int number);
    // Waits for the end; false when it did not end in time (it is then killed).
    bool Finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    int ExitCode() const { return process_.exitCode(); }
    bool Crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
    const std::string& Error() const { return stderr_; }
    const std::string& Output() const { return stdout_; }
    QProcess& Process() { return process_; }

private:
    void Collect();
    std::optional<std::string> WaitFor(const std::string& pattern, std::chrono::milliseconds timeout,
                                       bool error);

    QProcess process_;
    std::string stderr_;
    std::string stdout_;
};

} // namespace testsupport
