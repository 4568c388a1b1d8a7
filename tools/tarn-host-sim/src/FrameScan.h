#pragma once
// Reads what the counts need straight from a frame's bytes, without building a HostFrame: the
// packet's kind, its collection and group names, and the write marker. It accepts and refuses
// exactly the payloads that HostFrame's parser accepts and refuses (wire format, nesting, UTF-8
// of texts), so a counting host closes a link on the same frames as a journaling one; the host
// frame fuzzer holds the two side by side.
//
// The rules come from the generated descriptors (every message reachable from HostFrame), the
// names from the packet classes' generated field numbers (PacketNames.h).

#include <cstdint>
#include <string_view>

namespace tarnhostsim {

struct FrameFacts {
    int packetField = 0;        // number of the HostFrame field holding the packet; 0 for none
    bool hasCollection = false; // the packet kind has a collection name (counted also when empty)
    bool hasGroup = false;
    std::string_view collection; // views into the payload
    std::string_view group;
    std::uint64_t writeMarker = 0;
};

// False when the payload does not parse as a HostFrame.
bool ScanFrame(std::string_view payload, FrameFacts& facts);

} // namespace tarnhostsim
