#pragma once
// The bridge's answers to the host's commands. Every measurement request is accepted without
// acting on it (the bridge's measurements reach the host only through its own commands); the
// host's names go on to the operator interface.

#include "Messenger.h"

#include <atomic>

class HostNamesReceiver;

class TarnMessenger : public Messenger {
public:
    TarnMessenger() = default;

    // Where the host's names go; none (the default) drops them. The receiver is set and cleared on
    // the UI thread, on which the SDK also makes every call.
    void SetNamesReceiver(HostNamesReceiver* receiver) { receiver_.store(receiver); }

    void CollectionGroupTargetNamesFromTarn(std::string collectionName, std::string groupName,
                                            std::string targetName) override;
    bool BeginMeasureMessageFromTarn() override;
    bool StopMeasureMessageFromTarn() override;
    bool BatchMeasPointsFromTarn(std::vector<std::string> texts1, std::vector<std::string> texts2,
                                 std::vector<std::string> texts3, std::vector<Tarnvector> positions) override;
    bool OpCheckCommandFromTarn(std::string command) override;

private:
    std::atomic<HostNamesReceiver*> receiver_{nullptr};
};
