/*
 * Lets host-supplied names overwrite the settings record wherever no matching ORRIN option is set.
 */
#include "HostNames.h"

#include "SettingsRecords.h"

void AdoptHostNames(TarnDataSettings& settings, const std::string& collection, const std::string& group,
                    const std::string& target) {
    if (!collection.empty() && !settings.use_orrin_collection)
        settings.collection = collection;
    if (!group.empty() && !settings.use_orrin_pt_group) {
        settings.pt_group = group;
        // A group the host chose stays fixed instead of advancing.
        settings.inc_pt_group = false;
    }
    if (!target.empty() && !settings.use_orrin_probe_label)
        settings.probe_label = target;
}
