// tarn-host-sim: the host simulator as a program. Commands come from standard input (one per
// line) and from an optional script; the program ends on "quit", on SIGINT or SIGTERM, or when
// standard input has ended and the script (if any) has run to its end.

#include "tarnhostsim/HostSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Also shown in the help text as part of the application description.
constexpr const char* kCommands =
    "Commands (standard input and scripts, one per line):\n"
    "  names C G T | start | stop | startstop MODE | startmeasuring |\n"
    "  batch SUFFIX1 SUFFIX2 t1,t2,t3,x,y,z[;...] | opcheck TEXT | proximity N |\n"
    "  transform [16 values] | heartbeat off|on | reading off|on | close | wait MS | waitlogon [MS] | quit\n"
    "  (- or \"\" is an empty text; words with blanks go in double quotes)\n";

struct Arguments {
    tarnhostsim::Options options;
    std::string script;
    bool readStdin = true;
};

// The whole text must be digits that fit T and are at most max. For a port, "70000" fails the max
// and "12x" leaves characters unread; "" and "-1" fail as well.
template <typename T>
bool ParseUnsigned(const std::string& text, T& value, T max) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           value <= max;
}

enum class Parsed { run, help, error };

// Fills `arguments`; an error comes with its message and the usage in `text`, the help with the usage.
Parsed ParseArguments(const QStringList& argv, Arguments& arguments, std::string& text) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Plays the Tarn host on the host link for instruments: logon, heartbeats, "
        "host commands, and a journal of every frame.\n\n" +
        QString::fromLatin1(kCommands));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption port("port", "Port to listen on (default 7300; 0 picks a free one).", "P",
                                  "7300");
    const QCommandLineOption host("host", "Numeric address to listen on (default 127.0.0.1).", "ADDRESS",
                                  "127.0.0.1");
    const QCommandLineOption journal("journal",
                                     "Write every frame but heartbeats as one JSON line to FILE "
                                     "(without it only counts are kept).",
                                     "FILE");
    const QCommandLineOption script(
        "script", "Run the commands of FILE, one per line, next to standard input.", "FILE");
    const QCommandLineOption label("label", "Name shown in the instruments' host picker (default Tarn).",
                                   "TEXT", "Tarn");
    const QCommandLineOption types("types", "Instrument types announced for discovery (default: all).",
                                   "T1,T2,...");
    const QCommandLineOption heartbeat("heartbeat-ms", "Heartbeat period in milliseconds (default 250).", "N",
                                       "250");
    const QCommandLineOption noStdin("no-stdin", "Do not read standard input; end on quit or a signal.");
    const QCommandLineOption noAnnounce("no-announce", "Do not register for discovery.");
    parser.addOptions({port, host, journal, script, label, types, heartbeat, noStdin, noAnnounce});

    // Every failure returns through fail, so its message is always followed by the full usage.
    const auto fail = [&](const std::string& message) {
        text = message + "\n\n" + parser.helpText().toStdString();
        return Parsed::error;
    };
    if (!parser.parse(argv))
        return fail(parser.errorText().toStdString());
    if (parser.isSet(help)) {
        text = parser.helpText().toStdString();
        return Parsed::help;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail("unexpected argument '" + parser.positionalArguments().front().toStdString() + "'");

    tarnhostsim::Options& o = arguments.options;
    const std::string portText = parser.value(port).toStdString();
    // Port 0 passes the check and lets the kernel pick a free port.
    if (!ParseUnsigned(portText, o.port, 65535u))
        return fail("--port: '" + portText + "' is not a port number (0 to 65535)");
    o.host = parser.value(host).toStdString();
    o.journalPath = parser.value(journal).toStdString();
    // An empty value such as --journal= is refused rather than taken as no journal.
    if (parser.isSet(journal) && o.journalPath.empty())
        return fail("--journal: the file name is empty");
    // Without a journal file nothing is kept per frame: the program is then a counting host.
    o.journal = parser.isSet(journal);
    arguments.script = parser.value(script).toStdString();
    if (parser.isSet(script) && arguments.script.empty())
        return fail("--script: the file name is empty");
    o.label = parser.value(label).toStdString();
    if (parser.isSet(types)) {
        const std::string list = parser.value(types).toStdString();
        // Each comma-separated item must parse, so "212,213" gives {212, 213}. A doubled or
        // trailing comma leaves an empty item and fails.
        for (const QString& item : parser.value(types).split(',')) {
            unsigned type = 0;
            if (!ParseUnsigned(item.toStdString(), type, 65535u))
                return fail("--types: '" + list + "' is not a comma-separated list of instrument types");
            o.types.push_back(type);
        }
    }
    const std::string periodText = parser.value(heartbeat).toStdString();
    unsigned ms = 0;
    // 0 is refused, and so is anything above one hour.
    if (!ParseUnsigned(periodText, ms, 3600000u) || ms == 0)
        return fail("--heartbeat-ms: '" + periodText + "' is not a period from 1 to 3600000 ms");
    o.heartbeatPeriod = std::chrono::milliseconds(ms);
    arguments.readStdin = !parser.isSet(noStdin);
    o.announce = !parser.isSet(noAnnounce);
    return Parsed::run;
}

// Adds 1 to an eventfd's counter to wake a poll on it; the result is ignored.
void Signal(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

void Report(const std::string& where, const std::string& error) {
    // Built into one string first, so each report is a single insertion.
    std::cerr << "tarn-host-sim: " + where + ": " + error + "\n" << std::flush;
}

// Runs the lines of standard input until its end or until `stopFd` is signalled.
void ReadStdin(tarnhostsim::HostSimulator& simulator, int stopFd, int wakeFd, std::atomic<bool>& ended) {
    // pending holds the bytes not yet ended by a line break. Each complete line runs at once,
    // numbered from 1, and wakes the main loop so a quit is seen. A signal on stopFd returns
    // without running the rest. End of input, or a read or poll failure, runs an unterminated last
    // line and then marks the end.
    std::string pending;
    char buffer[4096];
    std::size_t lineNumber = 0;
    const auto run = [&](const std::string& line) {
        ++lineNumber;
        std::string error;
        if (!simulator.Execute(line, &error))
            Report("stdin line " + std::to_string(lineNumber), error);
        Signal(wakeFd);
    };
    while (true) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t at = 0;
        while ((at = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            run(line);
        }
    }
    if (!pending.empty())
        run(pending);
    ended = true;
    Signal(wakeFd);
}

} // namespace

// Exits with 2 for bad arguments or an unreadable script, 1 when signal handling or the simulator
// cannot start, and 0 otherwise. Help goes to standard output, errors to standard error.
int main(int argc, char** argv) {
    // For the command line only: the simulator runs its own threads and needs no event loop.
    // The usage names the program, not the path it was started by (Qt takes it from argv[0]).
    char programName[] = "tarn-host-sim";
    std::vector<char*> named(argv, argv + argc);
    named[0] = programName;
    QCoreApplication app(argc, named.data());
    QCoreApplication::setApplicationName(programName);
    Arguments arguments;
    std::string error;
    switch (ParseArguments(QCoreApplication::arguments(), arguments, error)) {
    case Parsed::error:
        std::cerr << "tarn-host-sim: " << error;
        return 2;
    case Parsed::help:
        std::cout << error;
        return 0;
    case Parsed::run:
        break;
    }
    // error is reused for a start failure of the simulator.
    error.clear();

    std::vector<std::string> script;
    // The script is read whole before listening, so an unreadable file ends the program before any
    // instrument can connect.
    if (!arguments.script.empty()) {
        std::ifstream in(arguments.script);
        if (!in) {
            std::cerr << "tarn-host-sim: cannot read the script '" << arguments.script
                      << "': " << std::strerror(errno) << "\n";
            return 2;
        }
        for (std::string line; std::getline(in, line);)
            script.push_back(line);
    }

    // A reader of standard output or error that went away must not end the program mid-way.
    std::signal(SIGPIPE, SIG_IGN);
    // Signals are taken synchronously by the main thread; every thread started later inherits
    // the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the simulator and the command threads start, so no thread takes SIGINT or
    // SIGTERM asynchronously and the signalfd receives them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalFd < 0 || wakeFd < 0 || stopFd < 0) {
        std::cerr << "tarn-host-sim: cannot set up signal handling: " << std::strerror(errno) << "\n";
        return 1;
    }

    tarnhostsim::HostSimulator simulator(arguments.options);
    if (!simulator.Start(&error)) {
        std::cerr << "tarn-host-sim: " << error << "\n";
        return 1;
    }
    std::cerr << "listening on " + simulator.Address() + "\n" << std::flush;

    std::atomic<bool> stdinEnded{false};
    // True from the start when there is no script, so the end of standard input alone can end the
    // program.
    std::atomic<bool> scriptEnded{arguments.script.empty()};
    std::thread stdinThread;
    if (arguments.readStdin)
        stdinThread = std::thread(ReadStdin, std::ref(simulator), stopFd, wakeFd, std::ref(stdinEnded));
    std::thread scriptThread;
    if (!arguments.script.empty()) {
        // Script lines run on their own thread, in parallel with standard input. They stop early
        // once quit is asked or the simulator no longer runs, and errors name the line counted
        // from 1.
        scriptThread = std::thread([&] {
            for (std::size_t i = 0; i < script.size() && !simulator.QuitRequested() && simulator.Running();
                 ++i) {
                std::string lineError;
                if (!simulator.Execute(script[i], &lineError))
                    Report(arguments.script + " line " + std::to_string(i + 1), lineError);
            }
            scriptEnded = true;
            Signal(wakeFd);
        });
    }

    // Each command thread signals wakeFd after a command, so this loop rechecks quit after each
    // one. With --no-stdin the stdin condition never holds, so only quit or a signal ends the
    // program. A poll failure other than EINTR ends it too.
    while (true) {
        if (simulator.QuitRequested())
            break;
        // Standard input ending ends the program only once the script has run out as well.
        if (arguments.readStdin && stdinEnded && scriptEnded)
            break;
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        // A signal is reported by kind and ends the loop.
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] auto n = ::read(signalFd, &info, sizeof info);
            std::cerr << "tarn-host-sim: " << (info.ssi_signo == SIGINT ? "interrupted" : "terminated")
                      << "\n";
            break;
        }
        // Draining resets the counter for the next poll.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
        }
    }

    // Stop first: it ends waits of running commands, so both command threads finish.
    simulator.Stop();
    // stopFd ends a standard-input thread still waiting for input. Both threads are joined before
    // the summary is printed to standard output.
    Signal(stopFd);
    if (stdinThread.joinable())
        stdinThread.join();
    if (scriptThread.joinable())
        scriptThread.join();
    std::cout << simulator.Summary() << std::flush;
    ::close(signalFd);
    ::close(wakeFd);
    ::close(stopFd);
    return 0;
}
