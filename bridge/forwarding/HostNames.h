#pragma once
// The host's collection, group and target names on their way to the operator interface.

#include <string>

struct TarnDataSettings;

// Implemented by whatever shows the names: the main dialog, or the headless front end. Called on
// the UI thread.
class HostNamesReceiver {
public:
    virtual ~HostNamesReceiver() = default;
    virtual void NamesFromHost(const std::string& collection, const std::string& group,
                               const std::string& target) = 0;
};

// The adoption rules on the record itself: each non-empty name replaces its field unless the
// matching "Use ORRIN ..." option is set; a group from the host also stops the group from
// advancing.
void AdoptHostNames(TarnDataSettings& settings, const std::string& collection, const std::string& group,
                    const std::string& target);
