/*
 * Starts a host simulator on loopback, logs a TarnInstrument on to it in millimetres, and hands
 * tests the frames the host received, cut into steps. SetUp must run before anything else. Drain
 * sends a numbered plan request as a mark, waits for it, and returns the frames between the
 * previous mark and this one, keeping its place in consumed_. The JSON helpers compare those
 * frames with expected text, checking only the keys the expectation names and allowing a small
 * tolerance on numbers. Writes counts how many distinct batches a list of frames came in.
 */
#include "HostLinkFixture.h"

#include "TestApplication.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

using namespace std::chrono_literals;

namespace sendertest {

void HostLinkFixture::SetUp() {
    testsupport::EnsureApplication();
    tarnhostsim::Options options;
    options.announce = false;
    options.log = [](const std::string&) {};
    // Zero keeps the simulator's own limit; the FrameLimit fixture sets 64 KiB here before SetUp
    // runs, so the host refuses at the same size as the instrument.
    if (frameLimit_ != 0)
        options.maxFrameBytes = frameLimit_;
    host_ = std::make_unique<tarnhostsim::HostSimulator>(options);
    std::string error;
    ASSERT_TRUE(host_->Start(&error)) << error;

    instrument_ = std::make_unique<TarnInstrument>(*new Messenger());
    const std::string socket = "127.0.0.1:" + std::to_string(host_->Port());
    const char* argv[] = {"sdk_sender_tests", "--tarn", socket.c_str()};
    ASSERT_TRUE(instrument_->GetAutoSock()->ParseCommandLine(3, argv));
    ASSERT_TRUE(instrument_->Logon(212, "Orrin"));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return instrument_->IsConnectedToTarn(); }, 10000));
    // Unit 4 is millimetres, which the lengths of every row assume.
    ASSERT_TRUE(instrument_->SetDistUnit(4));
    // Skips the frames sent during the logon, so that a test's first Drain starts after them.
    Drain(); // the logon's own frames
}

void HostLinkFixture::TearDown() {
    // The instrument is destroyed while the host is still running, and only then is the host
    // stopped.
    instrument_.reset();
    if (host_)
        host_->Stop();
    host_.reset();
}

std::vector<QJsonObject> HostLinkFixture::Drain() {
    // The counter makes each mark unique: the second call sends "end of step 2". A mark left over
    // from an earlier step therefore cannot end this one.
    const QString mark = QString("end of step %1").arg(++marks_);
    instrument_->RunMPByName(mark.toStdString());
    const auto isMark = [&](const QJsonObject& o) {
        return o["dir"].toString() == "in" && o["type"].toString() == "TarnPPRunMP" &&
               o["planName"].toString() == mark;
    };
    const bool arrived = host_->WaitFor(
        [&](const std::vector<QJsonObject>& journal) {
            // The fresh mark is near the end of the journal, so searching from the newest entry
            // finds it first.
            return std::any_of(journal.rbegin(), journal.rend(), isMark);
        },
        10s);
    EXPECT_TRUE(arrived) << "the host never received " << mark.toStdString();

    std::vector<QJsonObject> frames;
    const std::vector<QJsonObject> received = host_->Received();
    // Starts just after the previous mark. If this mark never arrived, the loop runs to the end
    // and consumed_ stays where it was, so the next Drain returns these frames again along with
    // its own.
    for (std::size_t i = consumed_; i < received.size(); ++i) {
        if (isMark(received[i])) {
            consumed_ = i + 1;
            break;
        }
        frames.push_back(received[i]);
    }
    return frames;
}

void HostLinkFixture::TakeLinkDown() {
    std::string error;
    ASSERT_TRUE(host_->Execute("heartbeat off", &error)) << error;
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !instrument_->IsConnectedToTarn(); }, 10000));
}

QJsonValue ParseJson(const std::string& text) {
    // Wrapped in an array so that any value parses.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]"), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << text;
    // A text that fails to parse gives an empty array after the failure is recorded, and so an
    // undefined value.
    return doc.array().isEmpty() ? QJsonValue() : doc.array().at(0);
}

QJsonArray ToArray(const std::vector<QJsonObject>& objects) {
    QJsonArray out;
    for (const QJsonObject& o : objects)
        out.append(o);
    return out;
}

namespace {

std::string Dump(const QJsonValue& value) {
    // QJsonDocument holds only arrays or objects, so the value is wrapped in one and the brackets
    // are cut off again. A string x therefore dumps as "x", with its quotes.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString();
}

} // namespace

void ExpectJsonSubset(const QJsonValue& actual, const QJsonValue& expected, const std::string& path) {
    if (expected.isDouble()) {
        ASSERT_TRUE(actual.isDouble()) << path << ": expected a number, got " << Dump(actual);
        const double want = expected.toDouble();
        const double got = actual.toDouble();
        // The tolerance is absolute below magnitude 1 and relative above it. Expecting 0.0394
        // allows 1e-12; expecting 1000 allows 1e-9.
        EXPECT_LE(std::fabs(got - want), 1e-12 * std::fmax(1.0, std::fabs(want)))
            << path << ": " << got << " != " << want;
        return;
    }
    if (expected.isObject()) {
        ASSERT_TRUE(actual.isObject()) << path << ": expected an object";
        const QJsonObject want = expected.toObject();
        const QJsonObject got = actual.toObject();
        for (auto it = want.begin(); it != want.end(); ++it) {
            const std::string sub = path + "." + it.key().toStdString();
            // An ASSERT failure returns only from this recursive call, so the other keys and
            // elements are still checked.
            ASSERT_TRUE(got.contains(it.key())) << sub << " is missing";
            ExpectJsonSubset(got.value(it.key()), it.value(), sub);
        }
        return;
    }
    if (expected.isArray()) {
        ASSERT_TRUE(actual.isArray()) << path << ": expected an array";
        const QJsonArray want = expected.toArray();
        const QJsonArray got = actual.toArray();
        ASSERT_EQ(got.size(), want.size()) << path << ": array length";
        for (qsizetype i = 0; i < want.size(); ++i)
            ExpectJsonSubset(got.at(i), want.at(i), path + "[" + std::to_string(i) + "]");
        return;
    }
    // Strings, booleans and null are compared by their compact JSON text, so their types must
    // match as well as their values.
    EXPECT_EQ(Dump(actual), Dump(expected)) << path;
}

std::size_t Writes(const std::vector<QJsonObject>& frames) {
    std::set<qint64> batches;
    for (const QJsonObject& frame : frames)
        batches.insert(frame["batch"].toInteger());
    return batches.size();
}

} // namespace sendertest
