#pragma once
// Which packets name a collection and a group, by the generated field numbers of each packet
// class: the counts per collection and group read them from here, whether from a parsed frame or
// from the bytes.

#include <string>

namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

namespace tarnhostsim {

struct PacketNameFields {
    int collection = 0; // field number in the packet message; 0: none
    int group = 0;
};

// By the number of the HostFrame field that holds the packet.
PacketNameFields NameFieldsOfPacket(int hostFrameField);

// The packet class name of a HostFrame field ("TarnIPMeasurement"); "Unknown" for 0 or a field
// that holds no packet.
const std::string& PacketTypeName(int hostFrameField);

} // namespace tarnhostsim
