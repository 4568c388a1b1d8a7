// Trigger and continuous capture through the client against the real simulator: epochs arrive
// whole, in order and each once; a triggered epoch is never streamed; every way a continuous run
// ends reaches continuousStopped, also an end the client missed while its link was down; after a
// successful stop no epoch of the run reaches a slot.

#include "OrrinTestSupport.h"
#include "TcpRelay.h"

#include <gtest/gtest.h>

namespace {

using namespace orrintest;

class OrrinCapture : public ::testing::Test {
public:
    void Open(orrinsim::Options options) {
        sim_ = StartSim(std::move(options));
        service_ = std::make_unique<lyra::OrrinService>(QuickClient());
        events_ = std::make_unique<Recorder>(*service_);
        Connect(*service_, *sim_);
        ASSERT_TRUE(events_->WaitForState(true));
    }
    void TearDown() override {
        if (service_)
            service_->stop();
    }
    lyra::IOrrinDataCaptureService& capture() { return *service_->dataCaptureService(); }

    std::unique_ptr<orrinsim::Simulator> sim_;
    std::unique_ptr<lyra::OrrinService> service_;
    std::unique_ptr<Recorder> events_;
};

TEST_F(OrrinCapture, TriggerReturnsTheGivenEpochsInOrderAndNeverStreamsThem) {
    auto options = QuietSim();
    for (std::uint64_t id = 101; id <= 104; ++id)
        options.epochs.push_back(MakeEpoch(id, id % 2 ? "TriangulationEpoch" : "Other"));
    options.stopAfter = 2;
    const auto given = options.epochs;
    Open(options);

    lyraproto::TriggerEpoch epoch;
    epoch.set_label("left over from before");
    ASSERT_TRUE(capture().trigger(&epoch));
    EXPECT_TRUE(SameMessage(epoch, given[0])) << epoch.DebugString();

    // The stream carries the following epochs only: 102 and 103, then the end of the run.
    ASSERT_TRUE(capture().startContinuous());
    ASSERT_TRUE(events_->WaitForStops(1));
    const auto streamed = events_->FullEpochs();
    ASSERT_EQ(streamed.size(), 2u);
    EXPECT_TRUE(SameMessage(streamed[0], given[1]));
    EXPECT_TRUE(SameMessage(streamed[1], given[2]));

    // The given sequence starts over when used up.
    ASSERT_TRUE(capture().trigger(&epoch));
    EXPECT_EQ(epoch.epoch_id(), 104u);
    ASSERT_TRUE(capture().trigger(&epoch));
    EXPECT_EQ(epoch.epoch_id(), 101u);
    EXPECT_EQ(events_->Epochs().size(), 2u);
}

TEST_F(OrrinCapture, ContinuousDeliversEveryEpochInOrderUntilStopped) {
    Open(QuietSim());
    EXPECT_FALSE(capture().isContinuousRunning());
    ASSERT_TRUE(capture().startContinuous());
    EXPECT_TRUE(capture().isContinuousRunning());
    EXPECT_TRUE(capture().startContinuous()) << "starting a running capture keeps it running";
    ASSERT_TRUE(events_->WaitForEpochs(25));
    ASSERT_TRUE(capture().stopContinuous());
    ASSERT_TRUE(events_->WaitForStops(1));
    EXPECT_FALSE(capture().isContinuousRunning());

    // Epochs still on their way when the stop returned belong to a stopped run and are dropped,
    // so what arrived is the start of what the server sent, without gaps.
    const auto epochs = events_->Epochs();
    EXPECT_GE(epochs.size(), 25u);
    EXPECT_LE(epochs.size(), sim_->EpochsStreamed());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        EXPECT_EQ(epochs[i].id, i + 1) << "in order, none twice, none missing";
        EXPECT_EQ(epochs[i].label, (i + 1) % 5 == 0 ? "TrackingEpoch" : "TriangulationEpoch");
    }
    EXPECT_EQ(events_->EpochsAfterStop(), 0);
    EXPECT_TRUE(capture().stopContinuous()) << "stopping a stopped capture reports it stopped";
}

TEST_F(OrrinCapture, EveryEndOfAContinuousRunIsSignalled) {
    struct Case {
        const char* how;
        std::uint64_t stopAfter;
        std::function<void(OrrinCapture&)> end; // empty: the run ends by its limit
    };
    const std::vector<Case> cases = {
        {"epoch limit", 5, {}},
        {"client stops", 0, [](OrrinCapture& t) { ASSERT_TRUE(t.capture().stopContinuous()); }},
        {"operator stops", 0, [](OrrinCapture& t) { ASSERT_TRUE(t.sim_->StopContinuous()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        auto options = QuietSim();
        options.stopAfter = c.stopAfter;
        Open(options);
        for (int run = 1; run <= 2; ++run) { // a second run after the first ended
            SCOPED_TRACE(run);
            events_ = std::make_unique<Recorder>(*service_); // this run's events alone
            ASSERT_TRUE(capture().startContinuous());
            ASSERT_TRUE(events_->WaitForEpochs(3));
            if (c.end)
                c.end(*this);
            ASSERT_TRUE(events_->WaitForStops(1));
            EXPECT_FALSE(capture().isContinuousRunning());
            EXPECT_EQ(events_->EpochsAfterStop(), 0);
            if (c.stopAfter != 0) {
                EXPECT_EQ(events_->Epochs().size(), c.stopAfter);
            }
        }
        service_->stop();
    }
}

TEST_F(OrrinCapture, EpochsStreamedWhileNoClientListensAreNotReplayed) {
    auto options = QuietSim();
    options.stopAfter = 4;
    Open(options);
    service_->stop();
    ASSERT_TRUE(sim_->StartContinuous()); // the operator runs a capture meanwhile
    ASSERT_TRUE(Poll([&] { return !sim_->ContinuousRunning(); }));
    Connect(*service_, *sim_);
    ASSERT_TRUE(events_->WaitForStates(3));
    ASSERT_TRUE(capture().startContinuous());
    ASSERT_TRUE(events_->WaitForStops(1));
    const auto epochs = events_->Epochs();
    ASSERT_EQ(epochs.size(), 4u);
    EXPECT_EQ(epochs.front().id, 5u) << "the run the client missed is not delivered late";
}

TEST_F(OrrinCapture, NoEpochReachesTheSlotsOnceStopContinuousHasReturned) {
    // A slot holds the event thread at the fifth epoch while the server streams on, so that the
    // stream is full of the run's epochs when the capture is stopped. Once the stop has returned,
    // none of them may reach a slot (the host would go on receiving after the operator's Stop).
    auto options = QuietSim();
    options.rateHz = 0.0; // as fast as the client reads
    options.epochTargets = 2;
    options.epochLumidots = 0;
    Open(options);
    std::mutex mutex;
    std::condition_variable changed;
    int seen = 0;
    bool holding = false;
    bool release = false;
    bool stopReturned = false;
    int afterStop = 0;
    boost::signals2::scoped_connection slot =
        capture().epochCaptured.connect([&](const lyraproto::TriggerEpoch*) {
            std::unique_lock lock(mutex);
            ++seen;
            if (stopReturned)
                ++afterStop;
            if (seen == 5) {
                holding = true;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            }
        });

    ASSERT_TRUE(capture().startContinuous());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kWait, [&] { return holding; }));
    }
    ASSERT_TRUE(Poll([&] { return sim_->EpochsStreamed() >= 30; })) << "the stream holds epochs of the run";
    ASSERT_TRUE(capture().stopContinuous());
    {
        std::lock_guard lock(mutex);
        stopReturned = true;
        release = true;
        changed.notify_all();
    }
    ASSERT_TRUE(events_->WaitForStops(1)) << "continuous-stopped follows the stop";
    EXPECT_EQ(afterStop, 0) << "epochs of the stopped run reached the slots after the stop had returned";
    EXPECT_EQ(events_->Epochs().size(), 5u);

    // The next run is delivered whole, also after a stop of a capture that did not run.
    ASSERT_TRUE(capture().stopContinuous());
    ASSERT_TRUE(capture().startContinuous());
    ASSERT_TRUE(events_->WaitForEpochs(5 + 10));
    ASSERT_TRUE(capture().stopContinuous());
    ASSERT_TRUE(events_->WaitForStops(2));
    const auto epochs = events_->Epochs();
    for (std::size_t i = 6; i < epochs.size(); ++i)
        EXPECT_EQ(epochs[i].id, epochs[i - 1].id + 1) << "the second run arrives in order, none missing";
}

TEST_F(OrrinCapture, AfterABreakTheRunStateComesFromTheServersGreeting) {
    // The link to a running server breaks during a continuous run; what happened to the run
    // meanwhile is known only from the server's greeting on the new stream. A run that ended (or
    // was replaced by another) is signalled as ended, once; a run that went on is not.
    struct Case {
        const char* what;
        std::function<void(orrinsim::Simulator&)> meanwhile;
        int stopsAfterBreak;
        bool epochsAfterBreak;
    };
    const std::vector<Case> cases = {
        {"the run went on", [](orrinsim::Simulator&) {}, 0, true},
        {"the operator stopped the run", [](orrinsim::Simulator& sim) { ASSERT_TRUE(sim.StopContinuous()); },
         1, false},
        {"the operator stopped the run and started another",
         [](orrinsim::Simulator& sim) {
             ASSERT_TRUE(sim.StopContinuous());
             ASSERT_TRUE(sim.StartContinuous());
         },
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_ = StartSim(QuietSim());
        TcpRelay relay(static_cast<unsigned short>(sim_->Port()));
        service_ = std::make_unique<lyra::OrrinService>(QuickClient());
        events_ = std::make_unique<Recorder>(*service_);
        service_->start("127.0.0.1", relay.port());
        ASSERT_TRUE(events_->WaitForState(true));
        ASSERT_TRUE(capture().startContinuous());
        ASSERT_TRUE(events_->WaitForEpochs(3));

        relay.Cut();
        ASSERT_TRUE(events_->WaitForState(false));
        c.meanwhile(*sim_);
        relay.Heal();
        ASSERT_TRUE(events_->WaitForStates(3));
        ASSERT_TRUE(events_->WaitForState(true));

        if (c.stopsAfterBreak > 0) {
            ASSERT_TRUE(events_->WaitForStops(c.stopsAfterBreak)) << "the end of the run was not signalled";
        }
        if (c.epochsAfterBreak) {
            const auto seen = events_->Epochs().size();
            ASSERT_TRUE(events_->WaitForEpochs(seen + 3));
        }
        EXPECT_EQ(events_->Stops(), c.stopsAfterBreak);
        EXPECT_EQ(capture().isContinuousRunning(), c.epochsAfterBreak);

        // Whatever runs now ends with one more signal.
        ASSERT_TRUE(capture().stopContinuous());
        if (c.epochsAfterBreak) {
            ASSERT_TRUE(events_->WaitForStops(c.stopsAfterBreak + 1));
        }
        service_->stop();
        EXPECT_EQ(events_->Stops(), c.stopsAfterBreak + (c.epochsAfterBreak ? 1 : 0));
        service_.reset();
        sim_.reset();
    }
}

} // namespace
