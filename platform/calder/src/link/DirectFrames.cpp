// Direct encoding of the named-point and cloud frames. Mirrors the protobuf wire format of
// host_link.proto for exactly these messages:
//   HostFrame { measurement = 40 { secondDistance = 1, probeRadius = 2, collectionName = 4,
//     groupName = 5, targetName = 6, modeFlag = 7, data = 8 { uncertXYZ = 1 {
//     probingDirection = 1 { kind = 1, direction = 2 }, position = 2, uncertainty = 3 } } },
//     writeMarker = 100 }
//   HostFrame { cloud = 50 { collectionName = 1, name = 2, points = 3 (packed) }, writeMarker = 100 }
// A double is written when its bits are not all zero (so -0.0 is written), an integer when it is
// not zero, a text when it is not empty; the codec always sets the sub-messages named above, so
// they are written also when empty.

#include "link/DirectFrames.h"

#include <bit>
#include <cstring>

namespace calder::codec {

static_assert(std::endian::native == std::endian::little,
              "the coordinates are copied as they lie in memory: the wire is little-endian");

namespace {

constexpr std::size_t kPrefixBytes = 4;

// Wire types.
constexpr unsigned kVarint = 0;
constexpr unsigned kFixed64 = 1;
constexpr unsigned kDelimited = 2;

constexpr std::uint32_t Tag(unsigned field, unsigned wireType) {
    return (field << 3) | wireType;
}

std::size_t VarintBytes(std::uint64_t value) {
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// Sizes of the parts, each with its tag (1 byte for every field number below 16, 2 up to 2047).
std::size_t TagBytes(unsigned field) {
    return VarintBytes(Tag(field, 0));
}
std::size_t DoubleField(unsigned field, double value) {
    return Bits(value) != 0 ? TagBytes(field) + 8 : 0;
}
std::size_t TextField(unsigned field, std::size_t length) {
    return length != 0 ? TagBytes(field) + VarintBytes(length) + length : 0;
}
std::size_t Int32Field(unsigned field, std::int32_t value) {
    // Negative values travel sign-extended to 64 bits.
    return value != 0
               ? TagBytes(field) + VarintBytes(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)))
               : 0;
}
std::size_t MessageField(unsigned field, std::size_t body) {
    return TagBytes(field) + VarintBytes(body) + body;
}
std::size_t Vec3Body(const Vector& v) {
    return DoubleField(1, v.x) + DoubleField(2, v.y) + DoubleField(3, v.z);
}
std::size_t MarkerField(std::uint64_t marker) {
    return marker != 0 ? TagBytes(100) + VarintBytes(marker) : 0;
}

// Writes into a region sized beforehand.
class Out {
public:
    explicit Out(char* at) : p_(at) {}

    void Varint(std::uint64_t value) {
        while (value >= 0x80) {
            *p_++ = static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        *p_++ = static_cast<char>(value);
    }
    void Key(unsigned field, unsigned wireType) { Varint(Tag(field, wireType)); }
    void Double(unsigned field, double value) {
        const std::uint64_t bits = Bits(value);
        if (bits == 0)
            return;
        Key(field, kFixed64);
        std::memcpy(p_, &bits, 8);
        p_ += 8;
    }
    void Text(unsigned field, std::string_view text) {
        if (text.empty())
            return;
        Key(field, kDelimited);
        Varint(text.size());
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    void Int32(unsigned field, std::int32_t value) {
        if (value == 0)
            return;
        Key(field, kVarint);
        Varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
    }
    void Open(unsigned field, std::size_t body) {
        Key(field, kDelimited);
        Varint(body);
    }
    void Vec3(unsigned field, const Vector& v) {
        Open(field, Vec3Body(v));
        Double(1, v.x);
        Double(2, v.y);
        Double(3, v.z);
    }
    void Prefix(std::size_t frameBytes) {
        const std::size_t length = frameBytes - kPrefixBytes;
        for (std::size_t i = 0; i < kPrefixBytes; ++i)
            *p_++ = static_cast<char>((length >> (8 * i)) & 0xFFu);
    }
    void Marker(std::uint64_t marker) {
        if (marker == 0)
            return;
        Key(100, kVarint);
        Varint(marker);
    }
    char* At() const { return p_; }

private:
    char* p_;
};

// The nested sizes of one point's measurement.
struct PointSizes {
    std::size_t direction, probing, record, data, measurement;
};

PointSizes SizesOf(const MeasurementRunTexts& run, const UncertPoint& point, std::string_view target) {
    PointSizes s{};
    s.direction = Vec3Body(point.direction);
    s.probing = Int32Field(1, 1) + MessageField(2, s.direction);
    s.record = MessageField(1, s.probing) + MessageField(2, Vec3Body(point.position)) +
               MessageField(3, Vec3Body(point.uncertainty));
    s.data = MessageField(1, s.record);
    s.measurement = DoubleField(1, run.secondDistance) + DoubleField(2, run.probeRadius) +
                    TextField(4, run.collection.size()) + TextField(5, run.group.size()) +
                    TextField(6, target.size()) + Int32Field(7, run.modeFlag) + MessageField(8, s.data);
    return s;
}

} // namespace

std::size_t UncertPointFrameBytes(const MeasurementRunTexts& run, const UncertPoint& point,
                                  std::string_view target, std::uint64_t marker) {
    return kPrefixBytes + MessageField(40, SizesOf(run, point, target).measurement) + MarkerField(marker);
}

char* WriteUncertPointFrame(const MeasurementRunTexts& run, const UncertPoint& point, std::string_view target,
                            std::uint64_t marker, char* at) {
    const PointSizes s = SizesOf(run, point, target);
    Out o(at);
    o.Prefix(kPrefixBytes + MessageField(40, s.measurement) + MarkerField(marker));
    o.Open(40, s.measurement);
    o.Double(1, run.secondDistance);
    o.Double(2, run.probeRadius);
    o.Text(4, run.collection);
    o.Text(5, run.group);
    o.Text(6, target);
    o.Int32(7, run.modeFlag);
    o.Open(8, s.data);
    o.Open(1, s.record);
    o.Open(1, s.probing);
    o.Int32(1, 1); // kind: set from a direction
    o.Vec3(2, point.direction);
    o.Vec3(2, point.position);
    o.Vec3(3, point.uncertainty);
    o.Marker(marker);
    return o.At();
}

namespace {
std::size_t CloudBody(std::string_view collection, std::string_view name, std::size_t points) {
    const std::size_t coordinates = points * 3 * 8;
    return TextField(1, collection.size()) + TextField(2, name.size()) +
           (points != 0 ? TagBytes(3) + VarintBytes(coordinates) + coordinates : 0);
}
} // namespace

std::size_t CloudFrameBytes(std::string_view collection, std::string_view name, std::size_t points,
                            std::uint64_t marker) {
    return kPrefixBytes + MessageField(50, CloudBody(collection, name, points)) + MarkerField(marker);
}

void AppendCloudFrameHead(std::string_view collection, std::string_view name, std::size_t points,
                          std::size_t frameBytes, std::string& out) {
    // At most the prefix, three keys with their lengths and the two texts.
    const std::size_t start = out.size();
    out.resize(start + kPrefixBytes + 3 * 12 + collection.size() + name.size());
    Out o(out.data() + start);
    o.Prefix(frameBytes);
    o.Open(50, CloudBody(collection, name, points));
    o.Text(1, collection);
    o.Text(2, name);
    if (points != 0)
        o.Open(3, points * 3 * 8);
    out.resize(static_cast<std::size_t>(o.At() - out.data()));
}

void AppendCloudCoordinates(const double* xyz, std::size_t values, std::string& out) {
    out.append(reinterpret_cast<const char*>(xyz), values * sizeof(double));
}

void AppendCloudFrameTail(std::uint64_t marker, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + MarkerField(marker));
    Out o(out.data() + start);
    o.Marker(marker);
}

} // namespace calder::codec
