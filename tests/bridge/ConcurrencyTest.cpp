// Continuous capture forwarded on the client library's thread while the operator's thread edits
// and reads the shared settings: every epoch reaches the host once, and (under the race checker)
// the record is never read and written at once.

#include "HostLinkFixture.h"
#include "TestApplication.h"

#include "OrrinController.h"
#include "OrrinService.h"
#include "TarnInstrumentController.h"
#include "orrinsim/Simulator.h"

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ConcurrencyTest : public sendertest::HostLinkFixture {};

TEST_F(ConcurrencyTest, OperatorEditsDuringContinuousCaptureLoseNoEpoch) {
    // The same count stops the simulator and is expected three times at the end: epochs streamed,
    // epochs tallied by the forwarding, and station-list frames that reached the host.
    constexpr std::uint64_t kEpochs = 200;
    orrinsim::Options options;
    options.rateHz = 0; // as fast as the forwarding takes them
    options.stopAfter = kEpochs;
    options.epochTargets = 20;
    options.epochLumidots = 50;
    options.log = [](const std::string&) {};
    orrinsim::Simulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;

    TarnDataSettings settings;
    TarnInstrumentController forwarding(&Instrument(), &settings);
    lyra::OrrinService service;
    std::atomic<bool> stopped{false};
    {
        OrrinController orrin(&service);
        orrin.epochCallback = [&](const lyraproto::TriggerEpoch* epoch) {
            // This runs on the client library's thread and reads the settings, while
            // operatorThread writes them; that overlap is what the test exercises.
            forwarding.OnTriggerEpoch(*epoch);
        };
        service.dataCaptureService()->continuousStopped.connect([&] { stopped.store(true); });
        service.start("127.0.0.1", static_cast<unsigned short>(sim.Port()));
        ASSERT_TRUE(sim.WaitForSubscribers(1, 20s));

        std::atomic<bool> editing{true};
        std::thread operatorThread([&] {
            // Each setting flips on its own period (2, 3, 5 and 4 iterations, with seven
            // collection names), so many combinations occur. At i = 6: point group on, probe label
            // on, cloud on, no wildcards, "Collection6", own collection off.
            for (unsigned i = 0; editing.load(); ++i) {
                forwarding.EditSettings([&](TarnDataSettings& s) {
                    s.use_orrin_pt_group = (i % 2) == 0;
                    s.use_orrin_probe_label = (i % 3) == 0;
                    s.send_lumidot_as_cloud = (i % 5) != 0;
                    s.exclude_wildcards = (i % 2) != 0 ? "X*,_*" : "";
                    s.collection = "Collection" + std::to_string(i % 7);
                    s.use_orrin_collection = (i % 4) == 0;
                });
                // This read on the operator's thread overlaps the forwarding's own reads and
                // writes.
                const TarnDataSettings copy = forwarding.ReadSettings();
                (void)copy.pt_group.size();
            }
        });
        ASSERT_TRUE(service.dataCaptureService()->startContinuous());
        // Editing goes on until continuousStopped fires or 60000 ms pass, so the edits cover the
        // whole run; the thread is joined before the assertion can return.
        const bool ended = testsupport::ProcessEventsUntil([&] { return stopped.load(); }, 60000);
        editing.store(false);
        operatorThread.join();
        ASSERT_TRUE(ended) << "the run did not end";
    }
    service.stop();
    sim.Stop();

    EXPECT_EQ(sim.EpochsStreamed(), kEpochs);
    EXPECT_EQ(forwarding.Tally().epochs, kEpochs);
    std::size_t stationLists = 0;
    // Exactly one station list per epoch shows that no epoch was lost or sent twice.
    for (const QJsonObject& frame : Drain())
        stationLists += frame["type"].toString() == "TarnIPNetworkElementList" ? 1 : 0;
    EXPECT_EQ(stationLists, kEpochs);
}

} // namespace
