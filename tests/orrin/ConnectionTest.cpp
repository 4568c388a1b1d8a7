// The client's connection state against the real simulator over loopback: one connectionChanged
// per real change, reconnection after the server went and came back, a second start moving the
// service to another server, stop, and the GUI-update setting sent on every connection.

#include "OrrinTestSupport.h"

#include "TcpRelay.h"

#include <gtest/gtest.h>

namespace {

using namespace orrintest;

TEST(OrrinConnection, ReportsEachChangeOnceAcrossServerRestarts) {
    auto sim = StartSim(QuietSim());
    lyra::OrrinService service(QuickClient());
    Recorder events(service);
    EXPECT_FALSE(service.connectionStatusService()->isConnected());

    Connect(service, *sim);
    ASSERT_TRUE(events.WaitForState(true));
    EXPECT_TRUE(service.connectionStatusService()->isConnected());

    // Gone and back twice, on the same port.
    for (int round = 0; round < 2; ++round) {
        sim->Stop();
        ASSERT_TRUE(events.WaitForState(false)) << "round " << round;
        EXPECT_FALSE(service.connectionStatusService()->isConnected());
        ASSERT_TRUE(sim->Start());
        ASSERT_TRUE(events.WaitForState(true)) << "round " << round;
        EXPECT_EQ(service.projectService()->getName(), "DemoProject-1");
    }

    service.stop();
    EXPECT_EQ(events.States(), (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_FALSE(service.connectionStatusService()->isConnected());
}

TEST(OrrinConnection, ConnectsWhenTheServerAppearsLater) {
    // Take a free port, then leave it: the client starts against nobody.
    unsigned port = 0;
    {
        auto probe = StartSim(QuietSim());
        port = probe->Port();
    }
    lyra::OrrinService service(QuickClient());
    Recorder events(service);
    service.start("127.0.0.1", static_cast<unsigned short>(port));
    EXPECT_EQ(service.projectService()->getName(), "") << "no server yet";
    EXPECT_EQ(service.lastError().operation, "GetName");

    auto options = QuietSim(7);
    options.port = port;
    auto sim = StartSim(options);
    ASSERT_TRUE(events.WaitForState(true));
    EXPECT_EQ(service.projectService()->getName(), "DemoProject-7");
    service.stop();
    EXPECT_EQ(events.States(), (std::vector<bool>{true, false}))
        << "no change reported while nobody listened";
}

TEST(OrrinConnection, ServerSlowToAcceptIsStillReached) {
    // The first call goes out at once, while the connection is still being set up; it waits
    // for it instead of failing (the client's short retry delays are no limit on a connection
    // attempt).
    auto sim = StartSim(QuietSim(4));
    TcpRelay relay(static_cast<unsigned short>(sim->Port()), 400ms);
    lyra::OrrinService service(QuickClient());
    Recorder events(service);
    service.start("127.0.0.1", relay.port());
    EXPECT_EQ(service.projectService()->getName(), "DemoProject-4") << service.lastError().message;
    ASSERT_TRUE(events.WaitForState(true));
    service.stop();
}

TEST(OrrinConnection, SecondStartMovesToTheNewAddress) {
    auto first = StartSim(QuietSim(1));
    auto second = StartSim(QuietSim(2));
    lyra::OrrinService service(QuickClient());
    Recorder events(service);

    Connect(service, *first);
    ASSERT_TRUE(events.WaitForState(true));
    ASSERT_TRUE(first->WaitForSubscribers(1, kWait));
    EXPECT_EQ(service.projectService()->getName(), "DemoProject-1");

    Connect(service, *second); // no stop before, as the bridge does it
    ASSERT_TRUE(events.WaitForStates(3));
    ASSERT_TRUE(events.WaitForState(true));
    EXPECT_EQ(service.address(), second->Address());
    EXPECT_EQ(service.projectService()->getName(), "DemoProject-2");
    ASSERT_TRUE(second->WaitForSubscribers(1, kWait));
    // The old server lost its subscriber; its going away now is none of the client's business.
    ASSERT_TRUE(Poll([&] { return first->Subscribers() == 0; }));
    first->Stop();
    EXPECT_EQ(service.projectService()->getName(), "DemoProject-2");

    service.stop();
    EXPECT_EQ(events.States(), (std::vector<bool>{true, false, true, false}));
}

TEST(OrrinConnection, StartAgainAfterStop) {
    auto sim = StartSim(QuietSim());
    lyra::OrrinService service(QuickClient());
    Recorder events(service);
    for (int round = 0; round < 2; ++round) {
        Connect(service, *sim);
        ASSERT_TRUE(events.WaitForState(true)) << "round " << round;
        service.stop();
        EXPECT_FALSE(service.connectionStatusService()->isConnected());
    }
    EXPECT_EQ(events.States(), (std::vector<bool>{true, false, true, false}));
    // Nothing more after stop, even though the server is still there.
    EXPECT_FALSE(events.WaitFor([&] { return events.States().size() > 4; }, 300ms));
}

TEST(OrrinConnection, TheGuiSettingIsSentOnEveryConnection) {
    // Set before any server was there, and again while connected: every server the client
    // connects to (the first one late, then a restarted one) gets the last setting.
    unsigned port = 0;
    {
        auto probe = StartSim(QuietSim());
        port = probe->Port();
    }
    auto options = QuietSim();
    options.port = port;
    lyra::OrrinService service(QuickClient());
    Recorder events(service);
    service.start("127.0.0.1", static_cast<unsigned short>(port));
    EXPECT_FALSE(service.orrinSettingsService()->setUpdateGui(true)) << "no server yet";

    auto sim = StartSim(options);
    ASSERT_TRUE(events.WaitForState(true));
    EXPECT_TRUE(Poll([&] { return sim->UpdateGui(); })) << "the setting made before the connection";

    // Changes while connected go out at once; the last one counts.
    ASSERT_TRUE(service.orrinSettingsService()->setUpdateGui(false));
    EXPECT_TRUE(Poll([&] { return !sim->UpdateGui(); }));
    ASSERT_TRUE(service.orrinSettingsService()->setUpdateGui(true));
    EXPECT_TRUE(Poll([&] { return sim->UpdateGui(); }));

    // A restarted server starts without the setting (false): it is sent again.
    sim.reset();
    ASSERT_TRUE(events.WaitForState(false));
    sim = StartSim(options);
    ASSERT_TRUE(events.WaitForState(true));
    EXPECT_TRUE(Poll([&] { return sim->UpdateGui(); }));
    service.stop();
}

TEST(OrrinConnection, ServerThatFallsSilentCountsAsGone) {
    // A server that stops sending anything (not even heartbeats) is detected by the client.
    auto options = QuietSim();
    options.heartbeatPeriod = 60s;
    auto sim = StartSim(options);
    auto client = QuickClient();
    client.silenceTimeout = 300ms;
    lyra::OrrinService service(client);
    Recorder events(service);
    Connect(service, *sim);
    ASSERT_TRUE(events.WaitForState(true));
    ASSERT_TRUE(events.WaitForStates(2));
    EXPECT_FALSE(events.States()[1]);
    // It re-subscribes and is greeted again.
    ASSERT_TRUE(events.WaitForStates(3));
    EXPECT_TRUE(events.States()[2]);
    service.stop();
}

} // namespace
