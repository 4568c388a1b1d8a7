// Sends whose frame the host would refuse (above the link's limit; lowered here on both ends so
// that the test needs no gigabytes): nothing of them is written, the SDK's log says which sender,
// how many points and the limit, and the link stays up for what follows.

#include "HostLinkFixture.h"

#include "TestApplication.h"

#include "TarnConnection.h"
#include "calder/QuickSock.h"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <gmock/gmock.h>

namespace sendertest {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kLimit = 64 * 1024;

class FrameLimit : public HostLinkFixture {
protected:
    FrameLimit() { frameLimit_ = kLimit; }

    // The host's limit is set before it starts, the instrument's on its socket.
    void SetUp() override {
        HostLinkFixture::SetUp();
        Instrument().connection->sock->SetMaxFrameBytes(kLimit);
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        previous_ = spdlog::default_logger();
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("frame-limit-test", sink_));
    }
    void TearDown() override {
        spdlog::set_default_logger(previous_);
        HostLinkFixture::TearDown();
    }

    // The SDK's log lines since the last call.
    std::vector<std::string> Log() {
        std::vector<std::string> lines = sink_->last_formatted();
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("frame-limit-test", sink_));
        std::vector<std::string> sdk;
        for (const std::string& line : lines)
            if (line.find("sdk: ") != std::string::npos)
                sdk.push_back(line);
        return sdk;
    }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

std::vector<Tarnvector> Points(std::size_t n) {
    std::vector<Tarnvector> points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = Tarnvector{static_cast<double>(i), 1.0, 2.0};
    return points;
}

struct RefusedCase {
    const char* sender;
    std::size_t points;
    std::function<void(TarnInstrument&)> send;
};

TEST_F(FrameLimit, ASendAboveTheLimitIsRefusedWholeAndLoggedAndTheLinkGoesOn) {
    const std::vector<RefusedCase> cases = {
        {"SendPointCloudToTarn", 3000, // 72,000 bytes of coordinates
         [](TarnInstrument& i) {
             std::vector<Tarnvector> cloud = Points(3000);
             i.SendPointCloudToTarn(cloud, "Cloud", "C");
         }},
        {"SendIJKUncertPointArrayToTarn", 1000,
         [](TarnInstrument& i) {
             std::vector<Tarnvector> p = Points(1000), d = Points(1000), u = Points(1000);
             i.SendIJKUncertPointArrayToTarn(p, d, u, 0.1, 0.2, "T", "G", "C");
         }},
        {"SendIJKUncertPointWithNamesArrayToTarn", 3,
         [](TarnInstrument& i) {
             std::vector<Tarnvector> p = Points(3), d = Points(3), u = Points(3);
             // One name alone makes its frame too large: none of the three is sent.
             i.SendIJKUncertPointWithNamesArrayToTarn(p, d, u, {"P1", std::string(kLimit, 'n'), "P3"}, 0.1,
                                                      0.2, "G", "C");
         }},
        {"SendScanStripeCloudToTarn", 4000,
         [](TarnInstrument& i) {
             std::vector<TarnScanStripe> stripes(2);
             stripes[0].points = Points(2000);
             stripes[1].points = Points(2000);
             i.SendScanStripeCloudToTarn(stripes, "Stripes", "C");
         }},
        {"SendPointSetTrackingToTarn", 5000,
         [](TarnInstrument& i) {
             std::vector<Tarnvector> p = Points(5000);
             std::vector<std::string> names(5000, "Target");
             i.SendPointSetTrackingToTarn(p, names);
         }},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.sender);
        c.send(Instrument());
        // What follows the refused send still arrives, on the same link.
        std::vector<Tarnvector> small = Points(2000); // 48,000 bytes
        Instrument().SendPointCloudToTarn(small, "Small", "C");
        const std::vector<QJsonObject> frames = Drain();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]["name"].toString(), "Small");
        EXPECT_EQ(frames[0]["points"].toArray().size(), 2000);
        EXPECT_TRUE(Instrument().IsConnectedToTarn());

        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
        EXPECT_THAT(log[0], HasSubstr(c.sender));
        EXPECT_THAT(log[0], HasSubstr(std::to_string(c.points) + " points"));
        EXPECT_THAT(log[0], HasSubstr("limit of " + std::to_string(kLimit) + " bytes"));
    }
    const std::vector<std::string> events = Host().Events();
    for (const std::string& event : events)
        EXPECT_THAT(event, ::testing::Not(HasSubstr("above the limit"))) << "the host never refused a frame";
}

} // namespace
} // namespace sendertest
