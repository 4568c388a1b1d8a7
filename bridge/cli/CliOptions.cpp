/*
 * Turns the process's arguments into CliOptions for one headless run. ParseCommandLine checks them
 * in a fixed order and returns at the first problem, with its text in message; fields it has not
 * reached keep their defaults. ParseHostPort serves the --orrin and --tarn checks. PositiveNumber
 * serves the connect timeout and the continuous duration. kCommands is appended to the help text
 * and repeated in every command-related error.
 */
#include "CliOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>

namespace {

// The list matches the commands ParseCommandLine accepts at its end, and the same text follows
// each usage error about a command.
constexpr const char* kCommands =
    "Commands:\n"
    "  trigger [N]         N single triggers (default 1), each forwarded\n"
    "  continuous SECONDS  continuous capture for SECONDS (SIGINT ends it early)\n"
    "  project             the whole open project\n"
    "  files               list the project's 3D files\n"
    "  file NAME           one 3D file's points\n"
    "  automeasure         automeasure, then the whole project\n"
    "  bundle              bundle adjustment, then the whole project\n";

// Accepts any finite number above zero, so "0.5" gives 0.5. "0", "-2" and "abc" give nullopt, and
// "inf" or "nan", if parsed, fail the isfinite test.
std::optional<double> PositiveNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    return value;
}

} // namespace

// Splits at the last ':' so that a bracketed IPv6 host keeps its inner colons: "[::1]:9000" gives
// host "::1" and port 9000. A leading ':' (empty host) or a trailing ':' (empty port) is refused.
std::optional<HostPort> ParseHostPort(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        // "[]" has fewer than three characters and is refused, so a bracketed host never ends up
        // empty.
        if (host.size() < 3 || host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt; // an IPv6 address needs its brackets
    }
    const std::string portText = text.substr(colon + 1);
    // At most five characters, all of them digits, so stoul below can neither throw nor overflow.
    // Leading zeros are accepted: "host:080" gives port 80.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long port = std::stoul(portText);
    // Five digits still reach 99999, so 65536 and above are refused here, as is 0.
    if (port == 0 || port > 65535)
        return std::nullopt;
    return HostPort{host, static_cast<unsigned short>(port)};
}

// The checks run in order: a parse error wins over help, help wins over version, and option errors
// are reported before any problem with the command.
ParseOutcome ParseCommandLine(const QCoreApplication& app, CliOptions& options, std::string& message) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Forwards photogrammetry measurements to the Tarn host without a window: logs on to the host, "
        "connects to the photogrammetry system, runs one command and prints what it sent.\n\n" +
        QString::fromLatin1(kCommands));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption orrinOption(
        "orrin", "The photogrammetry server, for this run only (default: the server settings file).",
        "HOST:PORT");
    const QCommandLineOption tarnOption("tarn", "The host's socket (required).", "HOST:PORT");
    const QCommandLineOption recordOption("record", "Write every epoch received to FILE, one JSON line each.",
                                          "FILE");
    const QCommandLineOption connectOption(
        "connect-timeout", "How long to wait for the photogrammetry system (default 10).", "SECONDS", "10");
    parser.addOptions({orrinOption, tarnOption, recordOption, connectOption});
    parser.addPositionalArgument("command", "What to do (see Commands).", "COMMAND [ARGUMENT]");

    // parse, unlike QCommandLineParser::process, does not exit on an unknown option and returns
    // false with the error text.
    if (!parser.parse(app.arguments())) {
        message = parser.errorText().toStdString();
        return ParseOutcome::Error;
    }
    // Help and version ignore every other option and the command, including a missing --tarn.
    if (parser.isSet(helpOption)) {
        message = parser.helpText().toStdString();
        return ParseOutcome::Exit;
    }
    if (parser.isSet(versionOption)) {
        message = (QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion())
                      .toStdString();
        return ParseOutcome::Exit;
    }

    if (parser.isSet(orrinOption)) {
        options.orrin = ParseHostPort(parser.value(orrinOption).toStdString());
        if (!options.orrin) {
            message = "--orrin expects HOST:PORT with a port from 1 to 65535, not \"" +
                      parser.value(orrinOption).toStdString() + "\"";
            return ParseOutcome::Error;
        }
    }
    if (!parser.isSet(tarnOption)) {
        message = "--tarn HOST:PORT is required: the headless front end opens no connection picker";
        return ParseOutcome::Error;
    }
    // The text is stored as given; ParseHostPort only validates it here.
    options.tarn = parser.value(tarnOption).toStdString();
    if (!ParseHostPort(options.tarn)) {
        message = "--tarn expects HOST:PORT with a port from 1 to 65535, not \"" + options.tarn + "\"";
        return ParseOutcome::Error;
    }
    // An unset --record yields an empty string, which means nothing is recorded.
    options.recordPath = parser.value(recordOption).toStdString();
    // The option carries the default "10", so an absent --connect-timeout still passes through
    // PositiveNumber and gives 10.0.
    if (const auto timeout = PositiveNumber(parser.value(connectOption))) {
        options.connectTimeoutSeconds = *timeout;
    } else {
        message = "--connect-timeout expects a positive number of seconds";
        return ParseOutcome::Error;
    }

    // Checked only when set. A non-numeric value makes ok false, and 0 or a negative value is
    // refused, so any cap is at least 1 ms.
    if (qEnvironmentVariableIsSet("ORRIN_TARN_DEADLINE_MS")) {
        bool ok = false;
        const int cap = qEnvironmentVariableIntValue("ORRIN_TARN_DEADLINE_MS", &ok);
        if (!ok || cap <= 0) {
            message = "ORRIN_TARN_DEADLINE_MS expects a whole number of milliseconds above 0";
            return ParseOutcome::Error;
        }
        options.deadlineCap = std::chrono::milliseconds(cap);
    }

    // The parser has already removed the options, so these words are the command and its
    // arguments.
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty()) {
        message = "no command given\n" + std::string(kCommands);
        return ParseOutcome::Error;
    }
    const QString command = words.front();
    // The words are joined by single spaces, for example "trigger 3", and set before the command
    // is checked.
    options.commandLine = words.join(' ').toStdString();
    const auto arguments = words.size() - 1;
    // Checks the number of words after the command against [min, max] and writes the usage message
    // when it is outside, so each caller only returns Error.
    const auto expect = [&](qsizetype min, qsizetype max) {
        if (arguments >= min && arguments <= max)
            return true;
        message = "wrong number of arguments for " + command.toStdString() + "\n" + kCommands;
        return false;
    };
    if (command == "trigger") {
        if (!expect(0, 1))
            return ParseOutcome::Error;
        if (arguments == 1) {
            bool ok = false;
            // toInt fails on "2.5" or "x", while "0" and negative counts parse but are refused.
            // Without a count, triggers keeps its default of 1.
            options.triggers = words[1].toInt(&ok);
            if (!ok || options.triggers < 1) {
                message = "trigger expects a positive whole number of triggers";
                return ParseOutcome::Error;
            }
        }
        options.command = CliCommand::Trigger;
    } else if (command == "continuous") {
        if (!expect(1, 1))
            return ParseOutcome::Error;
        // Unlike the trigger count, fractions are allowed here: "1.5" runs for 1.5 s.
        const auto seconds = PositiveNumber(words[1]);
        if (!seconds) {
            message = "continuous expects a positive number of seconds";
            return ParseOutcome::Error;
        }
        options.seconds = *seconds;
        options.command = CliCommand::Continuous;
    } else if (command == "file") {
        if (!expect(1, 1))
            return ParseOutcome::Error;
        // The name is stored as given, without validation.
        options.fileName = words[1].toStdString();
        options.command = CliCommand::File;
    } else if (command == "project" || command == "files" || command == "automeasure" ||
               command == "bundle") {
        if (!expect(0, 0))
            return ParseOutcome::Error;
        // The four commands without arguments share one count check, and the chain maps each word
        // to its enum, with bundle as the last case.
        options.command = command == "project"       ? CliCommand::Project
                          : command == "files"       ? CliCommand::Files
                          : command == "automeasure" ? CliCommand::Automeasure
                                                     : CliCommand::Bundle;
    } else {
        // Command words are compared case-sensitively, so "Trigger" ends up here.
        message = "unknown command \"" + command.toStdString() + "\"\n" + kCommands;
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}
