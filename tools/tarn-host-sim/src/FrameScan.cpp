// A validating reader of the protobuf wire format for HostFrame, following the parser of the
// protobuf release in use: fields of a known number and wire type are read as declared (nested
// messages within their length, texts checked as UTF-8, packed doubles in whole values); anything
// else is an unknown field, skipped by its wire type (groups to their matching end, as deep as the
// parser's recursion limit). Field number 0, wire types 6 and 7, an end-group tag outside its
// group, a value running past the end of its message, a varint of more than ten bytes and a
// length of 2 GiB or more make the payload invalid.

#include "FrameScan.h"

#include "PacketNames.h"
#include "Utf8.h"

#include "host_link.pb.h"

#include <google/protobuf/descriptor.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace tarnhostsim {

namespace {

namespace pb = google::protobuf;

constexpr int kRecursionLimit = 100; // the parser's default

enum WireType : unsigned {
    kVarint = 0,
    kFixed64 = 1,
    kDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5
};

struct Message;

struct Field {
    enum class Kind {
        none,
        varint,
        fixed64,
        fixed32,
        text,
        bytes,
        message,
        packedVarint,
        packedFixed64,
        packedFixed32
    };
    Kind kind = Kind::none;
    const Message* message = nullptr; // for Kind::message
    unsigned wire = 8;                // the wire type it is read with (8: none)
    unsigned otherWire = 8;           // a repeated scalar also comes unpacked, one element at a time
};

struct Message {
    std::vector<Field> fields; // by field number
    const Field* Find(std::uint32_t number) const {
        return number < fields.size() && fields[number].kind != Field::Kind::none ? &fields[number] : nullptr;
    }
};

Field::Kind ScalarKind(const pb::FieldDescriptor& f) {
    using T = pb::FieldDescriptor;
    switch (f.type()) {
    case T::TYPE_DOUBLE:
    case T::TYPE_FIXED64:
    case T::TYPE_SFIXED64:
        return f.is_packable() && f.is_repeated() ? Field::Kind::packedFixed64 : Field::Kind::fixed64;
    case T::TYPE_FLOAT:
    case T::TYPE_FIXED32:
    case T::TYPE_SFIXED32:
        return f.is_packable() && f.is_repeated() ? Field::Kind::packedFixed32 : Field::Kind::fixed32;
    case T::TYPE_STRING:
        return Field::Kind::text;
    case T::TYPE_BYTES:
        return Field::Kind::bytes;
    case T::TYPE_MESSAGE:
    case T::TYPE_GROUP:
        return Field::Kind::message;
    default:
        return f.is_packable() && f.is_repeated() ? Field::Kind::packedVarint : Field::Kind::varint;
    }
}

// The rules of every message reachable from HostFrame, built once.
class Schema {
public:
    Schema() { root_ = Build(calder::HostFrame::descriptor()); }
    const Message& Root() const { return *root_; }

private:
    const Message* Build(const pb::Descriptor* d) {
        if (auto found = built_.find(d); found != built_.end())
            return found->second.get();
        auto& slot = built_[d];
        slot = std::make_unique<Message>();
        Message* m = slot.get();
        int largest = 0;
        for (int i = 0; i < d->field_count(); ++i)
            largest = std::max(largest, d->field(i)->number());
        m->fields.resize(static_cast<std::size_t>(largest) + 1);
        for (int i = 0; i < d->field_count(); ++i) {
            const pb::FieldDescriptor& f = *d->field(i);
            Field& field = m->fields[static_cast<std::size_t>(f.number())];
            field.kind = ScalarKind(f);
            if (field.kind == Field::Kind::message)
                field.message = Build(f.message_type());
            switch (field.kind) {
            case Field::Kind::varint:
                field.wire = kVarint;
                break;
            case Field::Kind::fixed64:
                field.wire = kFixed64;
                break;
            case Field::Kind::fixed32:
                field.wire = kFixed32;
                break;
            case Field::Kind::packedFixed64:
                field.wire = kDelimited, field.otherWire = kFixed64;
                break;
            case Field::Kind::packedFixed32:
                field.wire = kDelimited, field.otherWire = kFixed32;
                break;
            case Field::Kind::packedVarint:
                field.wire = kDelimited, field.otherWire = kVarint;
                break;
            default:
                field.wire = kDelimited;
                break;
            }
        }
        return m;
    }

    std::map<const pb::Descriptor*, std::unique_ptr<Message>> built_;
    const Message* root_ = nullptr;
};

const Schema& TheSchema() {
    static const Schema schema;
    return schema;
}

// Readers of the wire's pieces over [p, end): each returns the position after the piece, or
// nullptr when the piece is malformed or runs past the end.

// A varint of at most `most` bytes (its value truncated to 64 bits).
inline const char* Varint(const char* p, const char* end, std::uint64_t& value, int most = 10) {
    if (p < end && static_cast<unsigned char>(*p) < 0x80) {
        value = static_cast<unsigned char>(*p);
        return p + 1;
    }
    value = 0;
    for (int i = 0; i < most; ++i, ++p) {
        if (p == end)
            return nullptr;
        const auto byte = static_cast<unsigned char>(*p);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if (byte < 0x80)
            return p + 1;
    }
    return nullptr;
}

// A tag: at most five bytes, truncated to 32 bits.
inline const char* Tag(const char* p, const char* end, std::uint32_t& tag) {
    std::uint64_t value = 0;
    p = Varint(p, end, value, 5);
    tag = static_cast<std::uint32_t>(value);
    return p;
}

// A length: at most five bytes (the fifth below 8), below 2 GiB less the parser's slop, and
// within the message.
inline const char* Size(const char* p, const char* end, std::size_t& size) {
    std::uint64_t value = 0;
    const char* after = Varint(p, end, value, 5);
    if (after == nullptr || (after - p == 5 && static_cast<unsigned char>(p[4]) >= 8) ||
        value > static_cast<std::uint64_t>(INT32_MAX - 16) || value > static_cast<std::uint64_t>(end - after))
        return nullptr;
    size = static_cast<std::size_t>(value);
    return after;
}

inline const char* Skip(const char* p, const char* end, std::size_t n) {
    return static_cast<std::size_t>(end - p) < n ? nullptr : p + n;
}

// An unknown field of wire type `wire` and number `number` (its tag read).
const char* SkipUnknown(std::uint32_t number, unsigned wire, const char* p, const char* end, int depth) {
    if (number == 0)
        return nullptr;
    std::uint64_t value = 0;
    std::size_t size = 0;
    switch (wire) {
    case kVarint:
        return Varint(p, end, value);
    case kFixed64:
        return Skip(p, end, 8);
    case kFixed32:
        return Skip(p, end, 4);
    case kDelimited:
        p = Size(p, end, size);
        return p ? p + size : nullptr;
    case kStartGroup: {
        if (depth - 1 < 0)
            return nullptr;
        while (true) {
            std::uint32_t tag = 0;
            if (p == end || (p = Tag(p, end, tag)) == nullptr || tag == 0)
                return nullptr;
            if ((tag & 7u) == kEndGroup)
                return (tag >> 3) == number ? p : nullptr;
            if ((p = SkipUnknown(tag >> 3, tag & 7u, p, end, depth - 1)) == nullptr)
                return nullptr;
        }
    }
    default:
        return nullptr;
    }
}

// Where a packet's two names go while it is read (numbers 0: not looked for).
struct NameSlots {
    int collection = 0;
    int group = 0;
    std::string_view* collectionText = nullptr;
    std::string_view* groupText = nullptr;
};

// Reads one message over [p, end), at nesting depth `depth`; false when it does not parse.
bool ScanMessage(const Message& message, const char* p, const char* end, int depth, const NameSlots* names) {
    while (p < end) {
        std::uint32_t tag = 0;
        if ((p = Tag(p, end, tag)) == nullptr)
            return false;
        // Tag 0 and an end-group tag end a message before its end: the parser refuses that.
        const unsigned wire = tag & 7u;
        if (tag == 0 || wire == kEndGroup)
            return false;
        const std::uint32_t number = tag >> 3;
        const Field* field = message.Find(number);
        if (field == nullptr || (wire != field->wire && wire != field->otherWire)) {
            if ((p = SkipUnknown(number, wire, p, end, depth)) == nullptr)
                return false;
            continue;
        }
        std::uint64_t value = 0;
        std::size_t size = 0;
        switch (field->kind) {
        case Field::Kind::fixed64:
            p = Skip(p, end, 8);
            break;
        case Field::Kind::varint:
            p = Varint(p, end, value);
            break;
        case Field::Kind::message:
            if ((p = Size(p, end, size)) == nullptr || depth - 1 < 0 ||
                !ScanMessage(*field->message, p, p + size, depth - 1, nullptr))
                return false;
            p += size;
            break;
        case Field::Kind::text:
            if ((p = Size(p, end, size)) == nullptr || !ValidUtf8(std::string_view(p, size)))
                return false;
            if (names != nullptr) {
                if (static_cast<int>(number) == names->collection)
                    *names->collectionText = std::string_view(p, size);
                else if (static_cast<int>(number) == names->group)
                    *names->groupText = std::string_view(p, size);
            }
            p += size;
            break;
        case Field::Kind::bytes:
            p = Size(p, end, size);
            p = p ? p + size : nullptr;
            break;
        case Field::Kind::fixed32:
            p = Skip(p, end, 4);
            break;
        case Field::Kind::packedFixed64:
        case Field::Kind::packedFixed32: {
            const std::size_t unit = field->kind == Field::Kind::packedFixed64 ? 8 : 4;
            if (wire != kDelimited) { // one element, unpacked
                p = Skip(p, end, unit);
                break;
            }
            if ((p = Size(p, end, size)) == nullptr || size % unit != 0)
                return false;
            p += size;
            break;
        }
        case Field::Kind::packedVarint: {
            if (wire != kDelimited) {
                p = Varint(p, end, value);
                break;
            }
            if ((p = Size(p, end, size)) == nullptr)
                return false;
            for (const char* element = p; element < p + size;)
                if ((element = Varint(element, p + size, value)) == nullptr)
                    return false;
            p += size;
            break;
        }
        case Field::Kind::none:
            return false;
        }
        if (p == nullptr)
            return false;
    }
    return true;
}

// HostFrame itself: the packet (a different member of the oneof replaces the one before; the same
// one again merges into it, its names, when given again, winning) and the write marker.
bool ScanHostFrame(const Message& frame, const char* p, const char* end, FrameFacts& facts) {
    while (p < end) {
        std::uint32_t tag = 0;
        if ((p = Tag(p, end, tag)) == nullptr)
            return false;
        const unsigned wire = tag & 7u;
        if (tag == 0 || wire == kEndGroup)
            return false;
        const std::uint32_t number = tag >> 3;
        const Field* field = frame.Find(number);
        if (field == nullptr || wire != field->wire) {
            if ((p = SkipUnknown(number, wire, p, end, kRecursionLimit)) == nullptr)
                return false;
            continue;
        }
        if (field->kind == Field::Kind::varint) {
            std::uint64_t value = 0;
            if ((p = Varint(p, end, value)) == nullptr)
                return false;
            if (number == calder::HostFrame::kWriteMarkerFieldNumber)
                facts.writeMarker = value;
            continue;
        }
        if (field->kind != Field::Kind::message)
            return false; // HostFrame has no other kind of field
        const PacketNameFields names = NameFieldsOfPacket(static_cast<int>(number));
        if (static_cast<int>(number) != facts.packetField) {
            facts.packetField = static_cast<int>(number);
            facts.hasCollection = names.collection != 0;
            facts.hasGroup = names.group != 0;
            facts.collection = {};
            facts.group = {};
        }
        const NameSlots slots{names.collection, names.group, &facts.collection, &facts.group};
        std::size_t size = 0;
        if ((p = Size(p, end, size)) == nullptr ||
            !ScanMessage(*field->message, p, p + size, kRecursionLimit - 1, &slots))
            return false;
        p += size;
    }
    return true;
}

} // namespace

bool ScanFrame(std::string_view payload, FrameFacts& facts) {
    facts = FrameFacts{};
    return ScanHostFrame(TheSchema().Root(), payload.data(), payload.data() + payload.size(), facts);
}

} // namespace tarnhostsim
