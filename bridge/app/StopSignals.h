#pragma once
// SIGINT and SIGTERM as a request to end the run in order (a desktop logout, a service manager): the handler
// only writes a byte to a pipe, and the request is delivered on the event loop's thread.

#include <QObject>

#include <memory>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process.
    StopSignals();
    ~StopSignals() override; // restores the previous handlers

    bool Requested() const { return requested_; }
    int Signal() const { return signal_; }

signals:
    // Emitted for every signal received (several at once count as one), the first and any later.
    void StopRequested();

private:
    void Drain();

    std::unique_ptr<QSocketNotifier> notifier_;
    bool requested_ = false;
    int signal_ = 0;
};
