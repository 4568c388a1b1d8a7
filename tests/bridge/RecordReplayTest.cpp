// A session recorded with --record and replayed by the photogrammetry simulator from that file
// puts the same packets into the host.

#include "ChildProcess.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

struct Peers {
    std::unique_ptr<ChildProcess> host;
    std::unique_ptr<ChildProcess> orrin;
    std::string tarnAddress;
    std::string orrinAddress;
};

Peers Start(const std::filesystem::path& journal, const QStringList& orrinArguments) {
    Peers p;
    p.host = std::make_unique<ChildProcess>(
        TARN_HOST_SIM_PATH, QStringList{"--port", "0", "--journal", QString::fromStdString(journal)});
    const auto tarnPort = p.host->WaitForError(R"(listening on 127\.0\.0\.1:(\d+))");
    p.orrin = std::make_unique<ChildProcess>(ORRIN_SIM_PATH, QStringList{"--port", "0"} + orrinArguments);
    const auto orrinPort = p.orrin->WaitForError(R"(ready on 127\.0\.0\.1:(\d+))");
    EXPECT_TRUE(tarnPort && orrinPort) << p.host->Error() << p.orrin->Error();
    p.tarnAddress = "127.0.0.1:" + tarnPort.value_or("0");
    p.orrinAddress = "127.0.0.1:" + orrinPort.value_or("0");
    return p;
}

std::string RunBridge(const Peers& peers, const QStringList& arguments) {
    ChildProcess bridge(ORRIN_TARN_PATH, QStringList{"--tarn", QString::fromStdString(peers.tarnAddress),
                                                     "--orrin", QString::fromStdString(peers.orrinAddress)} +
                                             arguments);
    EXPECT_TRUE(bridge.Finish(60s)) << bridge.Error();
    EXPECT_EQ(bridge.ExitCode(), 0) << bridge.Error();
    return bridge.Output();
}

// The measurement packets the host received, without what depends on the moment: the write
// numbers and the frames' time stamps.
std::vector<std::string> Measurements(const std::filesystem::path& journal) {
    std::vector<std::string> packets;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) {
        QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString type = o["type"].toString();
        if (o["dir"].toString() != "in" || !type.startsWith("TarnIP"))
            continue;
        o.remove("batch");
        if (type == "TarnIPGeomFrame") {
            QJsonArray lines = o["textLines"].toArray();
            if (!lines.isEmpty() && lines[0].toString().startsWith("TimeStamp, "))
                lines.removeFirst();
            o["textLines"] = lines;
        }
        packets.push_back(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
    }
    return packets;
}

std::uint64_t Value(const std::string& output, const std::string& key) {
    const auto at = ("\n" + output).find("\n" + key + ": ");
    return at == std::string::npos ? 0 : std::stoull(output.substr(at + key.size() + 2));
}

TEST(RecordReplayTest, TriggeredAndContinuousEpochsReplayToTheSamePackets) {
    struct Case {
        const char* name;
        QStringList recordOrrin;
        QStringList command;
    };
    const std::vector<Case> cases = {
        {"single triggers", {"--seed", "7"}, {"trigger", "4"}},
        {"continuous capture", {"--seed", "8", "--rate", "25"}, {"continuous", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedTestEnvironment env;
        const auto recording = env.root() / "session.jsonl";
        std::uint64_t epochs = 0;
        {
            const Peers peers = Start(env.root() / "first.jsonl", c.recordOrrin);
            const std::string out =
                RunBridge(peers, QStringList{"--record", QString::fromStdString(recording)} + c.command);
            epochs = Value(out, "epochs");
            ASSERT_GT(epochs, 0u);
            EXPECT_EQ(Value(out, "epochs recorded"), epochs);
        }
        // The replay serves exactly the recorded epochs; the same settings file carries the names on,
        // so the second run starts from the first run's defaults again.
        std::filesystem::remove_all(env.appData() / "Nordvane");
        {
            // The same seed gives the same project, whose name becomes the collection.
            QStringList replay{"--epochs", QString::fromStdString(recording), "--seed", c.recordOrrin[1]};
            QStringList command = c.command;
            if (c.command.front() == "continuous") {
                replay += {"--rate", "25", "--stop-after", QString::number(epochs)};
                command = {"continuous", "60"}; // ends when the replay has served them all
            }
            const Peers peers = Start(env.root() / "second.jsonl", replay);
            const std::string out = RunBridge(peers, command);
            EXPECT_EQ(Value(out, "epochs"), epochs);
        }
        const auto first = Measurements(env.root() / "first.jsonl");
        const auto second = Measurements(env.root() / "second.jsonl");
        EXPECT_FALSE(first.empty());
        ASSERT_EQ(first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(first[i], second[i]) << "packet " << i;
    }
}

} // namespace
