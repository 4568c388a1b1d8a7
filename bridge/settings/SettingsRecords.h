#pragma once
// The bridge's two persisted records. Texts are UTF-8.

#include <cstdint>
#include <string>

// How forwarded measurements are named and filtered. One instance for the whole run, shared by
// the operator interface and the forwarding; the forwarding controller's lock guards it (see
// TarnInstrumentController). Fields in their declaration order; every field but the first is
// persisted.
struct TarnDataSettings {
    std::string orrin_project_name; // collection while use_orrin_collection is set; not persisted
    std::string collection;         // collection while use_orrin_collection is clear
    std::string pt_group = "Main";  // point group while use_orrin_pt_group is clear
    std::string probe_label = "1";  // probe point name while use_orrin_probe_label is clear
    std::string exclude_wildcards;  // patterns of point names not to forward
    bool use_orrin_collection = true;
    bool use_orrin_pt_group = true;
    bool inc_pt_group = true; // advance pt_group after each forwarded cloud
    bool use_orrin_probe_label = true;
    bool use_exclude_wildcards = true;
    // Kept in the file for the peers that read it; nothing in the bridge consults them.
    bool send_codes = true;
    bool send_nuggets = false;
    bool send_all = true;
    bool send_targets = true;
    bool send_other = true;
    bool send_lumidot_as_cloud = true; // LUMIDOT clouds as one point cloud instead of named points

    bool operator==(const TarnDataSettings&) const = default;
};

// Where the photogrammetry server is reached. No long-lived instance: each user builds one with
// the defaults and reads the file into it.
struct OrrinServerSettings {
    std::string host_ip = "127.0.0.1";
    std::uint16_t port = 50051;
    bool update_orrin_gui = true; // handed to the server after each start of the connection

    bool operator==(const OrrinServerSettings&) const = default;
};
