// The counting host reads frames straight from their bytes: it must accept and refuse exactly the
// payloads the protobuf parser accepts and refuses, and find the same packet, names and marker.
// Cases at the edges of the wire format, each checked against the parser itself.

#include "FrameScan.h"
#include "PacketNames.h"

#include "host_link.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarnhostsim::FrameFacts;
using tarnhostsim::ScanFrame;

// Base-128 little-endian encoding: seven bits per byte, with the high bit set on every byte but
// the last; 300 becomes 0xAC 0x02, since 300 & 0x7F is 0x2C and 300 >> 7 is 2.
std::string Varint(std::uint64_t v) {
    std::string out;
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
    return out;
}
// Field number in the upper bits and wire type in the low three; Key(9, 3) is 75, a start-group
// tag, and Key(9, 4) is 76, its end.
std::string Key(unsigned field, unsigned wire) {
    return Varint((field << 3) | wire);
}
// Wire type 2: the length as a varint, then the body bytes as they are.
std::string Delimited(unsigned field, const std::string& body) {
    return Key(field, 2) + Varint(body.size()) + body;
}
// Wraps the body as the frame's measurement field, so the cases can nest names inside a packet.
std::string Measurement(const std::string& body) {
    return Delimited(calder::HostFrame::kMeasurementFieldNumber, body);
}

struct Case {
    const char* name;
    std::string payload;
};

TEST(FrameScan, AcceptsAndRefusesWhatTheParserDoes) {
    // Silences the parser's log output so the UTF-8 cases do not flood the test output; only the
    // parse result matters here.
    google::protobuf::SetLogHandler(nullptr); // texts that are not UTF-8 are logged by the parser
    // 99 opening group tags followed by 99 closing ones, nested and balanced.
    std::string deepGroup;
    for (int i = 0; i < 99; ++i)
        deepGroup += Key(9, 3);
    for (int i = 0; i < 99; ++i)
        deepGroup += Key(9, 4);
    // With the outer wrap in the "groups 101 deep" case this gives 101 levels, against 100 for the
    // case that uses deepGroup directly.
    std::string tooDeep = Key(9, 3) + deepGroup + Key(9, 4); // one level more: beyond the limit

    // Each case is only a payload; what counts as correct is whatever ParseFromString decides for
    // it, not an expectation written here.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"named point", Measurement(Delimited(4, "Coll") + Delimited(5, "G1") + Delimited(6, "P1") +
                                    Key(7, 0) + Varint(1) + Key(1, 1) + std::string(8, '\x01')) +
                            Key(100, 0) + Varint(12345)},
        {"names given twice merge, the last wins",
         Measurement(Delimited(4, "A") + Delimited(5, "G")) + Measurement(Delimited(4, "B"))},
        {"another packet replaces the first",
         Measurement(Delimited(4, "A")) + Delimited(50, Delimited(1, "C"))},
        {"cloud with packed points", Delimited(50, Delimited(1, "C") + Delimited(3, std::string(24, '\0')))},
        {"packed points not whole", Delimited(50, Delimited(3, std::string(20, '\0')))},
        {"one point value unpacked", Delimited(50, Key(3, 1) + std::string(8, '\0'))},
        {"name not UTF-8", Measurement(Delimited(4, "\xff"))},
        {"name with a surrogate", Measurement(Delimited(4, "\xed\xa0\x80"))},
        {"name overlong", Measurement(Delimited(4, "\xc0\x80"))},
        {"name at U+10FFFF", Measurement(Delimited(4, "\xf4\x8f\xbf\xbf"))},
        {"name above U+10FFFF", Measurement(Delimited(4, "\xf4\x90\x80\x80"))},
        {"unknown field skipped", Key(77, 0) + Varint(5) + Key(78, 5) + "abcd" + Delimited(79, "\xff\xff")},
        {"name with a wrong wire type is unknown", Measurement(Key(4, 0) + Varint(3) + Delimited(5, "G"))},
        {"packet with a wrong wire type is unknown", Key(40, 0) + Varint(1)},
        {"tag 0", Key(100, 0) + Varint(1) + std::string(1, '\0')},
        {"end group at the top", Key(9, 4)},
        {"end group inside a packet", Measurement(Key(9, 4))},
        {"field number 0", Key(0, 0) + Varint(1)},
        {"wire type 6", Key(5, 6)},
        {"wire type 7", Key(5, 7)},
        {"group with its end", Key(9, 3) + Key(1, 0) + Varint(1) + Key(9, 4)},
        {"group with another end", Key(9, 3) + Key(8, 4)},
        {"group without an end", Key(9, 3) + Key(1, 0) + Varint(1)},
        {"groups 100 deep", Key(9, 3) + deepGroup + Key(9, 4)},
        {"groups 101 deep", Key(9, 3) + tooDeep + Key(9, 4)},
        {"varint of ten bytes", Key(100, 0) + std::string(9, '\xff') + std::string(1, '\x01')},
        {"varint of eleven bytes", Key(100, 0) + std::string(10, '\xff') + std::string(1, '\x01')},
        {"tag of five bytes", std::string("\xf8\xff\xff\xff\x0f", 5) + Varint(1)},
        {"tag of six bytes", std::string("\xf8\xff\xff\xff\xff\x01", 6) + Varint(1)},
        {"length past the end", Key(40, 2) + Varint(10) + "abc"},
        {"length of 2 GiB", Key(40, 2) + std::string("\x80\x80\x80\x80\x08", 5)},
        {"inner length past its message", Measurement(Key(4, 2) + Varint(5) + "ab") + "cde"},
        {"fixed64 cut", Measurement(Key(1, 1) + "abc")},
        {"varint cut", Key(100, 0) + "\x80"},
        {"nested record", Measurement(Delimited(8, Delimited(1, Delimited(1, Key(1, 0) + Varint(1)))))},
        {"nested record broken",
         Measurement(Delimited(8, Delimited(1, Delimited(1, Key(1, 2) + Varint(9)))))},
        {"logon", Delimited(1, Key(1, 0) + Varint(212) + Delimited(2, "Orrin"))},
        {"heartbeat", Delimited(3, "")},
    };
    // The trace names the case, so a failure in this loop points to its payload.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calder::HostFrame frame;
        const bool parsed = frame.ParseFromString(c.payload);
        FrameFacts facts;
        // The accept or refuse decision must agree in both directions; ASSERT ends the test at the
        // first disagreement rather than comparing facts of a frame one side refused.
        ASSERT_EQ(ScanFrame(c.payload, facts), parsed);
        // A refused payload has no parsed contents to compare, so only the yes or no answer is
        // checked.
        if (!parsed)
            continue;
        // packet_case() is the number of the oneof field that was set last, so "another packet
        // replaces the first" expects the scanner to report the later field too.
        EXPECT_EQ(facts.packetField, static_cast<int>(frame.packet_case()));
        EXPECT_EQ(facts.writeMarker, frame.writemarker());
        // A measurement must yield both a collection and a group; the "merge, the last wins" case
        // checks that the scanner keeps the last value of each.
        if (frame.has_measurement()) {
            EXPECT_TRUE(facts.hasCollection && facts.hasGroup);
            EXPECT_EQ(facts.collection, frame.measurement().collectionname());
            EXPECT_EQ(facts.group, frame.measurement().groupname());
        }
        // A cloud has a collection but no group, so the scanner must leave hasGroup false for it.
        if (frame.has_cloud()) {
            EXPECT_TRUE(facts.hasCollection && !facts.hasGroup);
            EXPECT_EQ(facts.collection, frame.cloud().collectionname());
        }
    }
}

} // namespace
