/*
 * Turns one line of the simulator's command language into a Command. The line is trimmed and
 * skipped when blank or a comment; otherwise it is checked as UTF-8 and split into words by
 * Tokenize. Its lowercased first word picks a branch. Send commands fill the HostFrame's packet
 * from the remaining words, using ParseInteger, ParseNumber and ParseBatchElements to read numbers
 * and element lists. Simulator actions set kind, on or duration instead. Every failure leaves a
 * message in error and returns false.
 */
#include "Commands.h"

#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarnhostsim {

// Row by row, so the last column is the translation: x' = 10 − y, y' = 20 + x, z' = 30 + z, and
// the point (1, 0, 0) maps to (10, 21, 30).
const double kDefaultTransform[16] = {
    0, -1, 0, 10, //
    1, 0,  0, 20, //
    0, 0,  1, 30, //
    0, 0,  0, 1,
};

namespace {

// Bounds proximity's N; larger counts are refused rather than built.
constexpr unsigned kMaxProximityElements = 1000000;
// 24 hours in milliseconds (86,400,000), the largest duration ParseMs accepts.
constexpr std::int64_t kMaxWaitMs = 24LL * 3600 * 1000;
constexpr std::int64_t kDefaultLogonWaitMs = 10000;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Splits into words: blanks separate, double quotes group (\" and \\ escape inside them),
// "" is an empty word, and an unquoted lone - stands for an empty text.
bool Tokenize(std::string_view line, std::vector<std::string>& words, std::string& error) {
    // Each outer pass skips blanks and reads one word. It returns true only when nothing but
    // blanks remains, so a line of blanks yields no words.
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsSpace(line[i]))
            ++i;
        if (i == line.size())
            return true;
        std::string word;
        bool quoted = false;
        while (i < line.size() && !IsSpace(line[i])) {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            // A quote can open in the middle of a word, and the word goes on after it closes: a"b
            // c"d is the single word ab cd. quoted remembers that any part was quoted.
            quoted = true;
            ++i;
            while (true) {
                if (i == line.size()) {
                    error = "unterminated quote";
                    return false;
                }
                const char c = line[i++];
                if (c == '"')
                    break;
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    word += line[i++];
                else
                    word += c;
            }
        }
        // Only an unquoted - becomes empty, so "-" in quotes sends a literal hyphen.
        if (!quoted && word == "-")
            word.clear();
        words.push_back(std::move(word));
    }
}

template <typename T>
bool ParseInteger(std::string_view text, T& value) {
    // Blanks around the number and one leading + are allowed, and the whole remainder must be
    // consumed. So 12x and an empty text fail, a minus sign fails for an unsigned T, and
    // from_chars reports a value outside T's range as an error.
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseNumber(std::string_view text, double& value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads inf and nan; isfinite turns them away.
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(value);
}

// Always returns at least one part, empty parts included: "a;;b" gives a, an empty part and b, and
// "" gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// Each ;-separated element needs exactly six comma-separated parts: three texts, then x, y and z.
// For example, a,b,-,1,2.5,3 adds the texts a, b and an empty one at (1, 2.5, 3). The list arrives
// as one word, so blanks in it need quotes. A bad element stops parsing with an error, and
// elements already added stay in the batch.
bool ParseBatchElements(std::string_view list, calder::Batch& batch, std::string& error) {
    int index = 0;
    for (std::string_view element : Split(list, ';')) {
        if (Trim(element).empty())
            continue; // tolerate a trailing or doubled ';'
        // Counts only non-empty elements, so error messages number elements without the skipped
        // empty ones.
        ++index;
        const std::vector<std::string_view> parts = Split(element, ',');
        if (parts.size() != 6) {
            error = "batch element " + std::to_string(index) + " (" + std::string(element) +
                    "): expected t1,t2,t3,x,y,z";
            return false;
        }
        double xyz[3];
        for (int k = 0; k < 3; ++k) {
            if (!ParseNumber(parts[3 + static_cast<std::size_t>(k)], xyz[k])) {
                error = "batch element " + std::to_string(index) + ": '" +
                        std::string(parts[3 + static_cast<std::size_t>(k)]) + "' is not a finite number";
                return false;
            }
        }
        // Texts are trimmed only to test for -; otherwise they keep surrounding blanks, unlike the
        // coordinates, which ParseNumber trims.
        const auto text = [](std::string_view part) {
            return Trim(part) == "-" ? std::string() : std::string(part);
        };
        calder::BatchElement* e = batch.add_elements();
        e->set_elementtext1(text(parts[0]));
        e->set_elementtext2(text(parts[1]));
        e->set_elementtext3(text(parts[2]));
        e->mutable_position()->set_x(xyz[0]);
        e->mutable_position()->set_y(xyz[1]);
        e->mutable_position()->set_z(xyz[2]);
    }
    return true;
}

bool ExpectArgs(const std::vector<std::string>& words, std::size_t min, std::size_t max, const char* usage,
                std::string& error) {
    // words is never empty here, because ParseCommand tokenizes a trimmed, non-empty line; args
    // excludes the command name.
    const std::size_t args = words.size() - 1;
    if (args >= min && args <= max)
        return true;
    error = std::string("usage: ") + usage;
    return false;
}

bool ParseMs(const std::string& text, std::chrono::milliseconds& duration, std::string& error) {
    std::int64_t ms = 0;
    // Negative values and values above kMaxWaitMs get the same message as non-numbers.
    if (!ParseInteger(text, ms) || ms < 0 || ms > kMaxWaitMs) {
        error = "'" + text + "' is not a duration in milliseconds (0 to " + std::to_string(kMaxWaitMs) + ")";
        return false;
    }
    duration = std::chrono::milliseconds(ms);
    return true;
}

} // namespace

bool ParseCommand(std::string_view line, Command& command, std::string& error) {
    // Reset first, so a blank line, a comment or any failure leaves kind nothing and no packet
    // from an earlier call.
    command = Command();
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#')
        return true;

    // Every text a command sends must be UTF-8: the instrument could not read the frame otherwise
    // and would drop the link.
    if (!ValidUtf8(trimmed)) {
        error = "the line is not UTF-8 text; nothing sent";
        return false;
    }
    std::vector<std::string> words;
    if (!Tokenize(trimmed, words, error))
        return false;
    // Only the command name is lowercased. Arguments such as on and off must already be lowercase.
    std::string name = words.front();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    calder::HostFrame& frame = command.frame;
    // Assumed for the send commands; the action branches below overwrite it and leave frame empty.
    command.kind = Command::Kind::send;

    if (name == "names") {
        if (!ExpectArgs(words, 3, 3, "names COLLECTION GROUP TARGET (- or \"\" for an empty name)", error))
            return false;
        calder::Names* names = frame.mutable_names();
        names->set_firsttext(words[1]);
        names->set_secondtext(words[2]);
        names->set_thirdtext(words[3]);
    } else if (name == "start" || name == "stop") {
        if (!ExpectArgs(words, 0, 0, name == "start" ? "start" : "stop", error))
            return false;
        frame.mutable_startstop()->set_mode(name == "start" ? 1 : 0);
    } else if (name == "startstop") {
        std::int32_t mode = 0;
        if (!ExpectArgs(words, 1, 1, "startstop MODE", error))
            return false;
        if (!ParseInteger(words[1], mode)) {
            error = "startstop: '" + words[1] + "' is not a 32-bit integer";
            return false;
        }
        frame.mutable_startstop()->set_mode(mode);
    } else if (name == "startmeasuring") {
        if (!ExpectArgs(words, 0, 0, "startmeasuring", error))
            return false;
        // Creating the empty StartMeasuring packet is what selects it as the frame's packet.
        frame.mutable_startmeasuring();
    } else if (name == "batch") {
        if (!ExpectArgs(words, 2, 3, "batch SUFFIX1 SUFFIX2 [t1,t2,t3,x,y,z[;...]]", error))
            return false;
        calder::Batch* batch = frame.mutable_batch();
        batch->set_firstsuffix(words[1]);
        batch->set_secondsuffix(words[2]);
        // Without the element list, the batch carries only its two suffixes.
        if (words.size() == 4 && !ParseBatchElements(words[3], *batch, error))
            return false;
    } else if (name == "opcheck") {
        // The rest of the line stands for itself: a lone - is empty, and one quoted word (then the
        // only word after the command) loses its quotes.
        const std::size_t end = trimmed.find_first_of(" \t");
        // opcheck takes the raw text after the name rather than the words, so inner spacing
        // survives: opcheck a   b sends "a   b". Tokenize must still succeed, so an unbalanced
        // quote fails the line.
        const std::string_view rest =
            end == std::string_view::npos ? std::string_view() : Trim(trimmed.substr(end));
        calder::OpCheck* opcheck = frame.mutable_opcheck();
        // Examples: opcheck "x y" sends x y. opcheck "x" y has two words after the name, so it
        // sends "x" y with its quotes. opcheck - leaves command unset, and opcheck alone sends an
        // empty command.
        if (rest.size() >= 2 && rest.front() == '"' && words.size() == 2)
            opcheck->set_command(words[1]);
        else if (rest != "-")
            opcheck->set_command(std::string(rest));
    } else if (name == "proximity") {
        unsigned count = 0;
        if (!ExpectArgs(words, 1, 1, "proximity N", error))
            return false;
        // A count of 0 is allowed and sends an empty proximity packet.
        if (!ParseInteger(words[1], count) || count > kMaxProximityElements) {
            error = "proximity: '" + words[1] + "' is not a count from 0 to " +
                    std::to_string(kMaxProximityElements);
            return false;
        }
        calder::AutoMeasProximity* proximity = frame.mutable_automeasproximity();
        // Element k gets generated values: for k = 3, the text P3, position (3, 6, 9), flag true
        // (k is odd) and value 0.75.
        for (unsigned k = 1; k <= count; ++k) {
            calder::ProximityElement* e = proximity->add_elements();
            e->set_text("P" + std::to_string(k));
            e->mutable_position()->set_x(k);
            e->mutable_position()->set_y(2.0 * k);
            e->mutable_position()->set_z(3.0 * k);
            e->set_flag(k % 2 == 1);
            e->set_value(k / 4.0);
        }
    } else if (name == "transform") {
        if (words.size() != 1 && words.size() != 17) {
            error = "usage: transform [m00 m01 ... m33] (none or all 16 values, row by row, inches)";
            return false;
        }
        calder::Matrix16* m = frame.mutable_instrumenttransformchanged()->mutable_transform();
        for (std::size_t i = 0; i < 16; ++i) {
            // With no arguments, each entry takes kDefaultTransform's value. With 16 arguments, a
            // single bad value fails the whole command.
            double value = kDefaultTransform[i];
            if (words.size() == 17 && !ParseNumber(words[i + 1], value)) {
                error = "transform: '" + words[i + 1] + "' is not a finite number";
                return false;
            }
            m->add_m(value);
        }
    } else if (name == "heartbeat") {
        if (!ExpectArgs(words, 1, 1, "heartbeat off|on", error))
            return false;
        // The comparison is exact, so ON or On is refused.
        if (words[1] != "on" && words[1] != "off") {
            error = "usage: heartbeat off|on";
            return false;
        }
        command.kind = Command::Kind::heartbeat;
        command.on = words[1] == "on";
    } else if (name == "reading") {
        if (!ExpectArgs(words, 1, 1, "reading off|on", error))
            return false;
        if (words[1] != "on" && words[1] != "off") {
            error = "usage: reading off|on";
            return false;
        }
        command.kind = Command::Kind::reading;
        command.on = words[1] == "on";
    } else if (name == "close") {
        if (!ExpectArgs(words, 0, 0, "close", error))
            return false;
        command.kind = Command::Kind::close;
    } else if (name == "wait") {
        if (!ExpectArgs(words, 1, 1, "wait MS", error) || !ParseMs(words[1], command.duration, error))
            return false;
        command.kind = Command::Kind::wait;
    } else if (name == "waitlogon") {
        if (!ExpectArgs(words, 0, 1, "waitlogon [MS]", error))
            return false;
        // Set before parsing, so a bare waitlogon waits 10 seconds.
        command.duration = std::chrono::milliseconds(kDefaultLogonWaitMs);
        if (words.size() == 2 && !ParseMs(words[1], command.duration, error))
            return false;
        command.kind = Command::Kind::waitLogon;
    } else if (name == "quit") {
        if (!ExpectArgs(words, 0, 0, "quit", error))
            return false;
        command.kind = Command::Kind::quit;
    } else {
        // Echoes the name as typed, in its original case.
        error = "unknown command '" + words.front() +
                "' (names, start, stop, startstop, startmeasuring, batch, opcheck, proximity, transform, "
                "heartbeat, reading, close, wait, waitlogon, quit)";
        return false;
    }
    return true;
}

} // namespace tarnhostsim
