// The direct encodings of named points and clouds give exactly the bytes of the packet codec, for
// every field: zeros (left out), negative zero and non-finite values (written), texts of every
// width, lengths whose prefixes take one to four bytes, and every write marker size.

#include "link/DirectFrames.h"
#include "link/PacketCodec.h"
#include "link/Unicode.h"

#include "calder/FrameCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace cc = calder::codec;

namespace {

// These three values are not ordinary zeros, so the encoders must write them; denorm_min is the
// smallest positive subnormal double.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kTiny = std::numeric_limits<double>::denorm_min();

// Gives the packet codec's bytes. The packet is encoded into the frame passed in, and the marker
// is set on that same frame after encoding. AppendFrame then frames it into an empty string. A
// failing EXPECT marks the test failed, but the bytes built so far are still returned.
std::string OldFrame(const CObject& packet, calder::HostFrame& reused, std::uint64_t marker) {
    EXPECT_TRUE(cc::EncodePacket(packet, reused));
    reused.set_writemarker(marker);
    std::string bytes;
    EXPECT_TRUE(calder::AppendFrame(reused, bytes));
    return bytes;
}

// One named point with its run texts. Each case is sent both as a packet and through the direct
// writer, which must agree byte for byte.
struct PointCase {
    const char* name;
    std::wstring collection, group, target;
    double secondDistance, probeRadius;
    Vector position, direction, uncertainty;
    std::uint64_t marker;
};

std::vector<PointCase> PointCases() {
    // Lengths count UTF-8 bytes: longName is 200 bytes, longerName is 40000 bytes from 20000
    // characters, and U+10FFFF adds four bytes to a name.
    const std::wstring longName(200, L'n');          // a two-byte length
    const std::wstring longerName(20000, L'\u00e9'); // a three-byte length, two bytes a character
    return {
        {"typical", L"Coll 1", L"G1", L"P17", 0.0, 0.25, Vector(1, 2, 3), Vector(0, 0, 1),
         Vector(0.001, 0.002, 0.003), 7},
        {"all zero", L"", L"", L"", 0.0, 0.0, Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0), 1},
        {"negative zeros are written", L"C", L"G", L"T", -0.0, -0.0, Vector(-0.0, 0, -0.0),
         Vector(-0.0, -0.0, -0.0), Vector(0, -0.0, 0), 2},
        {"non-finite and subnormal", L"C", L"G", L"T", kNan, kInf, Vector(-kInf, kNan, kTiny),
         Vector(kTiny, 0, -kTiny), Vector(1e308, -1e-308, kNan), 3},
        {"non-ASCII names", L"Größe", L"Gruppe \u00fc", L"\u6e2c\u70b9 \U0001F600", 1.5, 2.5, Vector(1, 1, 1),
         Vector(0.6, 0.8, 0), Vector(1, 1, 1), 300},
        {"unencodable characters become U+FFFD", L"a\xD800z", L"\x110000", L"x\xDFFFy", 1, 1, Vector(1, 2, 3),
         Vector(1, 0, 0), Vector(0, 0, 0), 1u << 20},
        {"a zero ends a text", std::wstring(L"ab\0cd", 5), L"g", std::wstring(L"\0x", 2), 1, 1,
         Vector(1, 2, 3), Vector(1, 0, 0), Vector(1, 2, 3), 5},
        {"long names", longName, longerName, longName + L"\U0010FFFF", 3, 4, Vector(1, 2, 3), Vector(0, 1, 0),
         Vector(1, 2, 3), std::numeric_limits<std::uint64_t>::max()},
        {"unmarked", L"C", L"G", L"T", 1, 2, Vector(1, 2, 3), Vector(0, 0, 1), Vector(1, 2, 3), 0},
    };
}

TEST(DirectFrames, ANamedPointGivesTheCodecsBytes) {
    calder::HostFrame reused; // as the socket encodes: one frame used again and again
    for (const PointCase& c : PointCases()) {
        SCOPED_TRACE(c.name);
        TarnIPMeasurement packet;
        packet.collectionName = c.collection;
        packet.groupName = c.group;
        packet.targetName = c.target;
        packet.secondDistance = c.secondDistance;
        packet.probeRadius = c.probeRadius;
        auto* record = new TarnIPMeasDataUncertXYZ;
        record->position = c.position;
        record->uncertainty = c.uncertainty;
        record->probingDirection.SetProbingDirection(c.direction);
        packet.data.Add(record);
        // The same packet is encoded once into the reused frame and once into a fresh one. Equal
        // bytes show that nothing an earlier case left in the reused frame reaches the next one.
        const std::string expected = OldFrame(packet, reused, c.marker);
        calder::HostFrame fresh;
        EXPECT_EQ(OldFrame(packet, fresh, c.marker), expected);
        // Empties the packet's measurement data before the next case builds a new packet.
        packet.ClearMeasData();

        std::string collection, group, target;
        calder::unicode::WideToUtf8(c.collection, collection);
        calder::unicode::WideToUtf8(c.group, group);
        calder::unicode::WideToUtf8(c.target, target);
        // The mode flag comes from a default TarnIPMeasurement, which is the same value the packet
        // above keeps, since the test never sets it.
        cc::MeasurementRunTexts texts{collection, group, c.secondDistance, c.probeRadius,
                                      TarnIPMeasurement().modeFlag};
        const calder::UncertPoint point{c.position, c.direction, c.uncertainty, c.target};
        // The size is computed before writing, and the frame is written at the end of a string
        // that already holds "before". The final comparison shows that the writer fills exactly
        // size bytes and leaves the prefix alone.
        const std::size_t size = cc::UncertPointFrameBytes(texts, point, target, c.marker);
        std::string actual = "before";
        actual.resize(actual.size() + size);
        cc::WriteUncertPointFrame(texts, point, target, c.marker, actual.data() + actual.size() - size);
        EXPECT_EQ(size, expected.size());
        EXPECT_EQ(actual, "before" + expected);
    }
}

struct CloudCase {
    const char* name;
    std::wstring collection, cloud;
    std::size_t points;
    std::uint64_t marker;
};

TEST(DirectFrames, ACloudGivesTheCodecsBytes) {
    const std::vector<CloudCase> cases = {
        {"no points, no names", L"", L"", 0, 1},
        {"no points", L"C", L"Cloud", 0, 2},
        {"one point", L"C", L"Cloud", 1, 3},
        {"a one-byte length", L"", L"x", 5, 4},
        {"a two-byte length", L"Coll", L"", 6, 5},
        {"a three-byte length", L"Größe", L"\u6e2c", 1000, 300},
        {"a four-byte length", L"C", L"Cloud \U0001F600", 100000, 1u << 30},
        {"unmarked", L"C", L"N", 10, 0},
    };
    // One frame is reused over all cases, as in the point test.
    calder::HostFrame reused;
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(c.name);
        TarnIPCloud cloud;
        cloud.collectionName = c.collection;
        cloud.name = c.cloud;
        std::vector<double> xyz;
        // Each coordinate follows its own pattern: x is 0 every 7th point, y is -0 every 5th, and
        // z is NaN when i % 11 is 3. Point 0, for example, is (0, -0, 1e300).
        for (std::size_t i = 0; i < c.points; ++i) {
            // Zeros, negative zeros and non-finite values travel as they are inside a packed list.
            const double x = i % 7 == 0 ? 0.0 : static_cast<double>(i) * 0.1;
            const double y = i % 5 == 0 ? -0.0 : -static_cast<double>(i);
            const double z = i % 11 == 3 ? kNan : 1e300 / static_cast<double>(i + 1);
            TarnIPCloudBlockPt p{x, y, z};
            cloud.AddPoint(p);
            xyz.insert(xyz.end(), {x, y, z});
        }
        const std::string expected = OldFrame(cloud, reused, c.marker);

        std::string collection, name;
        calder::unicode::WideToUtf8(c.collection, collection);
        calder::unicode::WideToUtf8(c.cloud, name);
        // The frame's size follows from the texts, the point count and the marker alone, so it can
        // be handed to the head before any coordinate is appended.
        const std::size_t size = cc::CloudFrameBytes(collection, name, c.points, c.marker);
        EXPECT_EQ(size, expected.size());
        std::string actual;
        // Head, coordinate blocks and tail are appended to one string in this order. With 100000
        // points, the loop below hands over 300 blocks of 333 points and one of 100.
        cc::AppendCloudFrameHead(collection, name, c.points, size, actual);
        // In uneven blocks, as a source hands them over.
        for (std::size_t first = 0; first < c.points; first += 333)
            cc::AppendCloudCoordinates(xyz.data() + 3 * first,
                                       3 * std::min<std::size_t>(333, c.points - first), actual);
        cc::AppendCloudFrameTail(c.marker, actual);
        // EXPECT_TRUE prints only the two sizes on failure rather than both strings, which for
        // 100000 points hold 2.4 MB of coordinates.
        EXPECT_TRUE(actual == expected) << "sizes " << actual.size() << " and " << expected.size();
    }
}

} // namespace
