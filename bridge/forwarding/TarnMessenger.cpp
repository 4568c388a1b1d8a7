/*
 * Passes the names the host sends on to the receiver installed at that moment, or drops them when
 * none is; the begin, stop, batch-measure and check commands are all answered true without acting
 * on them.
 */
#include "TarnMessenger.h"

#include "HostNames.h"

void TarnMessenger::CollectionGroupTargetNamesFromTarn(std::string collectionName, std::string groupName,
                                                       std::string targetName) {
    // Loaded once, so the null check and the call use the same receiver even if another is set
    // meanwhile.
    if (HostNamesReceiver* receiver = receiver_.load())
        receiver->NamesFromHost(collectionName, groupName, targetName);
}

bool TarnMessenger::BeginMeasureMessageFromTarn() {
    return true;
}

bool TarnMessenger::StopMeasureMessageFromTarn() {
    return true;
}

bool TarnMessenger::BatchMeasPointsFromTarn(std::vector<std::string>, std::vector<std::string>,
                                            std::vector<std::string>, std::vector<Tarnvector>) {
    return true;
}

bool TarnMessenger::OpCheckCommandFromTarn(std::string) {
    return true;
}
