// A session recorded with --record and replayed by the photogrammetry simulator from that file
// puts the same packets into the host.

#include "ProgramPeers.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;

struct Peers {
    bridgetest::Peer host;
    bridgetest::Peer orrin;
};

Peers Start(const std::filesystem::path& journal, const QStringList& orrinArguments) {
    Peers p{bridgetest::StartHostProgram(journal), bridgetest::StartOrrinProgram(orrinArguments)};
    EXPECT_FALSE(p.host.address.empty() || p.orrin.address.empty());
    return p;
}

std::string RunBridge(const Peers& peers, const QStringList& arguments) {
    auto bridge = bridgetest::StartBridge(peers.host.address, peers.orrin.address, arguments);
    EXPECT_TRUE(bridge->Finish(60s)) << bridge->Error();
    EXPECT_EQ(bridge->ExitCode(), 0) << bridge->Error();
    EXPECT_TRUE(bridgetest::WaitForHostToReadAll(peers.host)) << peers.host.process->Error();
    return bridge->Output();
}

// The measurement packets the host received, without what depends on the moment: the write
// numbers and the frames' time stamps.
std::vector<std::string> Measurements(const std::filesystem::path& journal) {
    std::vector<std::string> packets;
    for (QJsonObject o : bridgetest::ReceivedFrames(journal)) {
        const QString type = o["type"].toString();
        if (!type.startsWith("TarnIP"))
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
            epochs = bridgetest::SummaryValue(out, "epochs");
            ASSERT_GT(epochs, 0u);
            EXPECT_EQ(bridgetest::SummaryValue(out, "epochs recorded"), epochs);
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
            EXPECT_EQ(bridgetest::SummaryValue(out, "epochs"), epochs);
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
