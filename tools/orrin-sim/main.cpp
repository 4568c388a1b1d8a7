// orrin-sim: the photogrammetry simulator as a program. Serves a generated project (or the one
// given) on 127.0.0.1:PORT until SIGINT, SIGTERM or "quit" on standard input.

#include "orrinsim/Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only plain digits pass, which rejects the signs and spaces that stoull would otherwise accept;
// for example "-1" would wrap to a huge value. Values beyond 64 bits make stoull throw and end up
// as false.
bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    try {
        const unsigned long long v = std::stoull(text);
        if (v > max)
            return false;
        *value = v;
        return true;
    } catch (...) {
        return false;
    }
}

bool ParseRate(const std::string& text, double* value) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        // Text left after the number, as in "10hz", is rejected.
        if (used != text.size())
            return false;
        *value = v;
        return true;
    } catch (...) {
        return false;
    }
}

enum class Parsed { run, help, error };

// Fills `options`; an error comes with its message and the usage in `text`, the help with the usage.
Parsed ParseArguments(const QStringList& arguments, orrinsim::Options& options, std::string& text) {
    // The list of valid names is appended to the help text.
    QString operations;
    for (const auto& name : orrinsim::OperationNames())
        operations += " " + QString::fromStdString(name);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves a photogrammetry project and its epochs to the bridge until SIGINT, SIGTERM or quit.\n\n"
        "Standard input: start | stop (continuous capture, as the operator) | status | quit\n"
        "                stall OP | release OP (OP's calls wait from now on until released, or answer again)\n"
        "Operations (for --fail and stall):" +
        operations);
    const QCommandLineOption help = parser.addHelpOption();
    // The default "50051" means a port value is always present, so the port is parsed
    // unconditionally below.
    const QCommandLineOption port("port",
                                  "Port to listen on (default 50051; 0 picks a free one, shown on the "
                                  "ready line).",
                                  "P", "50051");
    const QCommandLineOption host("host", "Address to listen on (default 127.0.0.1).", "ADDR");
    const QCommandLineOption seed("seed", "Seed of the generated project and epochs (default 1).", "N");
    const QCommandLineOption project("project", "Serve this PhotogrammetryProject (protobuf JSON) unchanged.",
                                     "FILE");
    const QCommandLineOption epochs("epochs",
                                    "Serve these TriggerEpochs (protobuf JSON, one a line) in order, "
                                    "unchanged.",
                                    "FILE");
    const QCommandLineOption rate("rate",
                                  "Epochs per second of continuous capture (default 10; 0: as fast as "
                                  "read).",
                                  "HZ");
    const QCommandLineOption stopAfter("stop-after", "A continuous run ends by itself after N epochs.", "N");
    const QCommandLineOption fail("fail", "These operations report failure (names below, any case).",
                                  "OP[,OP...]");
    parser.addOptions({port, host, seed, project, epochs, rate, stopAfter, fail});

    // Every error message is followed by the full usage.
    const auto error = [&](const std::string& message) {
        text = message + "\n\n" + parser.helpText().toStdString();
        return Parsed::error;
    };
    if (!parser.parse(arguments))
        return error(parser.errorText().toStdString());
    if (parser.isSet(help)) {
        text = parser.helpText().toStdString();
        return Parsed::help;
    }
    if (!parser.positionalArguments().isEmpty())
        return error("unexpected argument \"" + parser.positionalArguments().front().toStdString() + "\"");

    unsigned long long number = 0;
    std::string why;
    const std::string portText = parser.value(port).toStdString();
    if (!ParseUnsigned(portText, 65535, &number))
        return error("bad port \"" + portText + "\"");
    // The range check above keeps the cast lossless; 0 asks for an ephemeral port.
    options.port = static_cast<unsigned>(number);
    if (parser.isSet(host))
        options.host = parser.value(host).toStdString();
    if (parser.isSet(seed)) {
        const std::string value = parser.value(seed).toStdString();
        if (!ParseUnsigned(value, ~0ULL, &number))
            return error("bad seed \"" + value + "\"");
        options.seed = number;
    }
    if (parser.isSet(project)) {
        lyraproto::PhotogrammetryProject loaded;
        if (!orrinsim::LoadProjectJson(parser.value(project).toStdString(), &loaded, &why))
            return error(why);
        options.project = std::move(loaded);
    }
    if (parser.isSet(epochs) &&
        !orrinsim::LoadEpochsJson(parser.value(epochs).toStdString(), &options.epochs, &why))
        return error(why);
    if (parser.isSet(rate)) {
        const std::string value = parser.value(rate).toStdString();
        // Negative rates are refused; 0 is allowed.
        if (!ParseRate(value, &options.rateHz) || options.rateHz < 0.0)
            return error("bad rate \"" + value + "\"");
    }
    if (parser.isSet(stopAfter)) {
        const std::string value = parser.value(stopAfter).toStdString();
        if (!ParseUnsigned(value, ~0ULL, &number))
            return error("bad epoch count \"" + value + "\"");
        options.stopAfter = number;
    }
    // Accepts repeated --fail options and comma lists alike. "--fail Trigger,,run --fail
    // GetProject" gives three names, with the empty item skipped.
    for (const QString& item : parser.values(fail).join(',').split(',', Qt::SkipEmptyParts)) {
        const std::string name = item.toStdString();
        if (!orrinsim::CanonicalOperation(name))
            return error("unknown operation \"" + name + "\"");
        // Kept as typed; the check above only rejects unknown names.
        options.fail.insert(name);
    }
    return Parsed::run;
}

// Standard input commands go to the simulator while it exists.
std::mutex gInputMutex;
orrinsim::Simulator* gSimulator = nullptr;

// Stops at end of input, once the simulator is withdrawn, or after a quit. Holding the lock for
// each command keeps main from withdrawing and stopping the simulator in the middle of one.
void ReadCommands() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::lock_guard lock(gInputMutex);
        if (gSimulator == nullptr)
            return;
        std::string reply;
        const bool ok = gSimulator->Execute(line, &reply);
        if (!reply.empty())
            (ok ? std::cout : std::cerr) << reply << std::endl;
        if (gSimulator->QuitRequested())
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    // For the command line only: the simulator serves on its own threads.
    // The usage names the program, not the path it was started by (Qt takes it from argv[0]).
    char programName[] = "orrin-sim";
    // The vector outlives app, which keeps the argument pointers for the rest of main.
    std::vector<char*> named(argv, argv + argc);
    named[0] = programName;
    QCoreApplication app(argc, named.data());
    QCoreApplication::setApplicationName(programName);
    orrinsim::Options options;
    std::string text;
    switch (ParseArguments(QCoreApplication::arguments(), options, text)) {
    case Parsed::error:
        std::cerr << "orrin-sim: " << text;
        // Exit status 2 marks a usage error, 1 a failure to start.
        return 2;
    case Parsed::help:
        std::cout << text;
        return 0;
    case Parsed::run:
        break;
    }

    // The stop signals are taken by this thread only: block them before any other thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created after this inherit the mask, so the signals stay pending for sigtimedwait
    // instead of ending the process through their default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto simulator = std::make_unique<orrinsim::Simulator>(options);
    std::string error;
    if (!simulator->Start(&error)) {
        std::cerr << "orrin-sim: " << error << std::endl;
        return 1;
    }
    // Address() reports the actual port, including one chosen when --port 0 was given.
    std::cerr << "orrin-sim ready on " << simulator->Address() << std::endl;
    {
        std::lock_guard lock(gInputMutex);
        gSimulator = simulator.get();
    }
    // The thread is detached because a read from standard input cannot be interrupted. Clearing
    // gSimulator is what keeps it away from the simulator afterwards.
    std::thread(ReadCommands).detach();

    for (;;) {
        // A 100 ms timeout, so a quit given on standard input is noticed within about a tenth of a
        // second.
        const timespec tick{0, 100 * 1000 * 1000};
        const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        if (simulator->QuitRequested())
            break;
    }
    {
        std::lock_guard lock(gInputMutex);
        // Withdrawn under the lock before stopping, so no command can reach a simulator that is
        // stopping or destroyed.
        gSimulator = nullptr;
    }
    simulator->Stop();
    simulator.reset();
    return 0;
}
