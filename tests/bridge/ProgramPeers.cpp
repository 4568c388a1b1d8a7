/*
 * Launches the two simulators and the bridge as child processes and reads back what they leave
 * behind. Each simulator's address comes from the port it prints once it is ready. The bridge gets
 * both addresses as options ahead of the test's command. The readers parse the bridge's summary
 * text, its recorded epochs and the host's journal, each file holding one JSON object per line.
 */
#include "ProgramPeers.h"

#include "Project.pb.h"

#include <google/protobuf/util/json_util.h>

#include <QJsonDocument>

#include <algorithm>
#include <fstream>

namespace bridgetest {

namespace {

// readyLine is a regular expression whose one group captures the port, looked for in the child's
// error output. When it never appears the address stays empty, which callers check.
Peer Start(const char* program, const QStringList& arguments, const std::string& readyLine) {
    Peer peer;
    peer.process = std::make_unique<testsupport::ChildProcess>(program, arguments);
    if (const auto port = peer.process->WaitForError(readyLine))
        peer.address = "127.0.0.1:" + *port;
    return peer;
}

} // namespace

Peer StartHostProgram(const std::filesystem::path& journal) {
    return Start(TARN_HOST_SIM_PATH, {"--port", "0", "--journal", QString::fromStdString(journal)},
                 R"(listening on 127\.0\.0\.1:(\d+))");
}

Peer StartOrrinProgram(const QStringList& arguments, unsigned port) {
    return Start(ORRIN_SIM_PATH, QStringList{"--port", QString::number(port)} + arguments,
                 R"(ready on 127\.0\.0\.1:(\d+))");
}

std::unique_ptr<testsupport::ChildProcess> StartBridge(const std::string& tarn, const std::string& orrin,
                                                       const QStringList& command,
                                                       std::function<void()> inChild,
                                                       const QProcessEnvironment& environment) {
    const QStringList options{"--tarn", QString::fromStdString(tarn), "--orrin",
                              QString::fromStdString(orrin)};
    return std::make_unique<testsupport::ChildProcess>(ORRIN_TARN_PATH, options + command, environment,
                                                       std::move(inChild));
}

bool WaitForHostToReadAll(const Peer& host, std::chrono::milliseconds timeout) {
    // The host prints this line when an instrument's connection ends; the parentheses hold any
    // name without a closing parenthesis.
    return host.process->WaitForError(R"(instrument \d+ \([^)]*\) disconnected)", timeout).has_value();
}

std::uint64_t SummaryValue(const std::string& output, const std::string& key) {
    // The leading newline lets a key on the first line match like any other. Requiring ": " right
    // after the key keeps "epochs" from hitting "epochs recorded: ". For key "epochs" and output
    // "epochs: 4\n", at is 0 and the number starts at 0 + 6 + 3, past the newline, the key, the
    // colon and the blank.
    const std::string text = "\n" + output;
    const auto at = text.find("\n" + key + ": ");
    return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + key.size() + 3));
}

std::vector<std::uint64_t> RecordedEpochIds(const std::filesystem::path& file) {
    std::vector<std::uint64_t> ids;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        // Protobuf's JSON writes 64-bit numbers as strings, and a zero not at all.
        const QJsonObject epoch = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        // toString on a missing member gives an empty string, and converting that yields 0.
        ids.push_back(epoch["epochId"].toString().toULongLong());
    }
    return ids;
}

std::vector<QJsonObject> ReceivedFrames(const std::filesystem::path& journal) {
    std::vector<QJsonObject> frames;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) {
        QJsonObject frame = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        // Only frames marked as received by the host are kept.
        if (frame["dir"].toString() == "in")
            frames.push_back(std::move(frame));
    }
    return frames;
}

std::size_t CountOf(const std::vector<QJsonObject>& frames, const std::string& type) {
    const QString wanted = QString::fromStdString(type);
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(), [&](const QJsonObject& f) { return f["type"].toString() == wanted; }));
}

bool WriteLargeEpochs(const std::filesystem::path& file, int points) {
    lyraproto::TriggerEpoch epoch;
    epoch.set_label("TriangulationEpoch");
    lyraproto::Cloud* cloud = epoch.add_cloud();
    cloud->set_label("Triangulation");
    cloud->set_cloud_type(lyraproto::Cloud::TRIANGULATION);
    // Point i is named T(i+1) at (i/2, -i/4, 1000+i); i = 2 gives "T3" at (1.0, -0.5, 1002).
    for (int i = 0; i < points; ++i) {
        lyraproto::ObjectPoint* point = cloud->add_point();
        point->set_label("T" + std::to_string(i + 1));
        point->set_x(i * 0.5);
        point->set_y(-i * 0.25);
        point->set_z(1000.0 + i);
    }
    std::string line;
    if (!google::protobuf::util::MessageToJsonString(epoch, &line).ok())
        return false;
    std::ofstream out(file);
    out << line << "\n";
    // The epoch is written as one JSON line. False when the stream failed while writing or
    // flushing.
    return static_cast<bool>(out.flush());
}

} // namespace bridgetest
