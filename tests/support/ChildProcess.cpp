/*
 * Runs a program as a QProcess child and appends everything it writes to two strings, one for
 * standard error and one for standard output. Collect drains the pipes into them, and WaitFor and
 * Finish call it so Error and Output keep the whole text.
 */
#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const QStringList& arguments,
                           const QProcessEnvironment& environment, std::function<void()> inChild) {
    if (inChild)
        process_.setChildProcessModifier(inChild);
    // Starts from the whole system environment; each key of `environment` then replaces or adds
    // one entry.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys())
        env.insert(key, environment.value(key));
    process_.setProcessEnvironment(env);
    process_.setProgram(QString::fromStdString(program));
    process_.setArguments(arguments);
    process_.start();
    process_.waitForStarted(10000);
}

// Only a child that is still running is killed, and the wait reaps it before the QProcess goes
// away.
ChildProcess::~ChildProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

void ChildProcess::Collect() {
    stderr_ += process_.readAllStandardError().toStdString();
    stdout_ += process_.readAllStandardOutput().toStdString();
}

std::optional<std::string> ChildProcess::WaitFor(const std::string& pattern,
                                                 std::chrono::milliseconds timeout, bool error) {
    const QRegularExpression expression(QString::fromStdString(pattern));
    QDeadlineTimer deadline(timeout.count());
    // Each pass searches the whole collected text, not just the new bytes, so a line that matched
    // an earlier call matches again.
    for (;;) {
        Collect();
        const QRegularExpressionMatch match =
            expression.match(QString::fromStdString(error ? stderr_ : stdout_));
        if (match.hasMatch())
            return match.captured(match.lastCapturedIndex() >= 1 ? 1 : 0).toStdString();
        // This is checked after the search, so output already collected from a child that has
        // ended is still matched once.
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired())
            return std::nullopt;
        process_.waitForReadyRead(50);
    }
}

std::optional<std::string> ChildProcess::WaitForError(const std::string& pattern,
                                                      std::chrono::milliseconds timeout) {
    return WaitFor(pattern, timeout, true);
}

std::optional<std::string> ChildProcess::WaitForOutput(const std::string& pattern,
                                                       std::chrono::milliseconds timeout) {
    return WaitFor(pattern, timeout, false);
}

void ChildProcess::WriteLine(const std::string& line) {
    process_.write(QByteArray::fromStdString(line + "\n"));
    process_.waitForBytesWritten(5000);
}

void ChildProcess::Signal(int number) {
    const qint64 pid = process_.processId();
    // processId is 0 when no child runs, and kill with pid 0 would signal the test's own process
    // group.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), number);
}

bool ChildProcess::Finish(std::chrono::milliseconds timeout) {
    const bool done = process_.waitForFinished(static_cast<int>(timeout.count()));
    Collect();
    // Collect runs right after the wait so the tail of the output is kept. A child that does not
    // end in time is killed, and the call still returns false.
    if (!done) {
        process_.kill();
        process_.waitForFinished(10000);
        Collect();
    }
    return done;
}

} // namespace testsupport
