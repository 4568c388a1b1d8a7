// A validating reader of the protobuf wire format for HostFrame, following the parser of the
// protobuf release in use: fields of a known number and wire type are read as declared (nested
// messages within their length, texts checked as UTF-8, packed doubles in whole values); anything
// else is an unknown field, skipped by its wire type (groups to their matching end, as deep as the
// parser's recursion limit). Field number 0, wire types 6 and 7, an end-group tag outside its
// group, a value running past the end of its message, a varint of more than ten bytes and a
// length of 2 GiB or more make the payload invalid.

#include "FrameScan.h"

#include "PacketNames.h"

#include "host_link.pb.h"

#include <google/protobuf/descriptor.h>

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

bool ValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        // Plain ASCII eight bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if ((b0 & 0xE0) == 0xC0)
            length = 2, code = b0 & 0x1Fu, least = 0x80;
        else if ((b0 & 0xF0) == 0xE0)
            length = 3, code = b0 & 0x0Fu, least = 0x800;
        else if ((b0 & 0xF8) == 0xF0)
            length = 4, code = b0 & 0x07u, least = 0x10000;
        else
            return false;
        if (static_cast<std::size_t>(end - p) < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[k] & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

class Reader {
public:
    Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

    const char* At() const { return p_; }
    bool AtEnd() const { return p_ == end_; }

    // A varint of at most `most` bytes (its value truncated to 64 bits).
    bool Varint(std::uint64_t& value, int most = 10) {
        value = 0;
        for (int i = 0; i < most; ++i) {
            if (p_ == end_)
                return false;
            const auto byte = static_cast<unsigned char>(*p_++);
            if (i < 10)
                value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
            if (byte < 0x80)
                return true;
        }
        return false;
    }
    bool Tag(std::uint32_t& tag) {
        std::uint64_t value = 0;
        if (!Varint(value, 5))
            return false;
        tag = static_cast<std::uint32_t>(value);
        return true;
    }
    // A length: at most five bytes and below 2 GiB (less the parser's slop), and within the message.
    bool Size(std::size_t& size) {
        std::uint64_t value = 0;
        const char* start = p_;
        if (!Varint(value, 5))
            return false;
        if (p_ - start == 5 && static_cast<unsigned char>(start[4]) >= 8)
            return false;
        if (value > static_cast<std::uint64_t>(INT32_MAX - 16))
            return false;
        size = static_cast<std::size_t>(value);
        return size <= static_cast<std::size_t>(end_ - p_);
    }
    bool Skip(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n)
            return false;
        p_ += n;
        return true;
    }
    bool Take(std::size_t n, std::string_view& out) {
        if (static_cast<std::size_t>(end_ - p_) < n)
            return false;
        out = std::string_view(p_, n);
        p_ += n;
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

bool ScanMessage(const Message& message, Reader& in, int depth, FrameFacts* top);

// An unknown field of wire type `wire` and number `number` (the tag is read).
bool SkipUnknown(std::uint32_t number, unsigned wire, Reader& in, int depth) {
    if (number == 0)
        return false;
    std::uint64_t value = 0;
    std::size_t size = 0;
    switch (wire) {
    case kVarint:
        return in.Varint(value);
    case kFixed64:
        return in.Skip(8);
    case kFixed32:
        return in.Skip(4);
    case kDelimited:
        return in.Size(size) && in.Skip(size);
    case kStartGroup: {
        if (depth - 1 < 0)
            return false;
        while (true) {
            std::uint32_t tag = 0;
            if (in.AtEnd() || !in.Tag(tag))
                return false;
            if (tag == 0)
                return false;
            if ((tag & 7u) == kEndGroup)
                return (tag >> 3) == number;
            if (!SkipUnknown(tag >> 3, tag & 7u, in, depth - 1))
                return false;
        }
    }
    default:
        return false;
    }
}

bool ScanKnown(const Field& field, unsigned wire, Reader& in, int depth, std::string_view* text) {
    std::uint64_t value = 0;
    std::size_t size = 0;
    switch (field.kind) {
    case Field::Kind::varint:
        return in.Varint(value);
    case Field::Kind::fixed64:
        return in.Skip(8);
    case Field::Kind::fixed32:
        return in.Skip(4);
    case Field::Kind::text: {
        std::string_view bytes;
        if (!in.Size(size) || !in.Take(size, bytes) || !ValidUtf8(bytes))
            return false;
        if (text)
            *text = bytes;
        return true;
    }
    case Field::Kind::bytes:
        return in.Size(size) && in.Skip(size);
    case Field::Kind::message: {
        if (!in.Size(size) || depth - 1 < 0)
            return false;
        Reader inner(in.At(), in.At() + size);
        return ScanMessage(*field.message, inner, depth - 1, nullptr) && in.Skip(size);
    }
    case Field::Kind::packedFixed64:
    case Field::Kind::packedFixed32: {
        const std::size_t unit = field.kind == Field::Kind::packedFixed64 ? 8 : 4;
        if (wire != kDelimited)
            return in.Skip(unit); // one element, unpacked
        return in.Size(size) && size % unit == 0 && in.Skip(size);
    }
    case Field::Kind::packedVarint: {
        if (wire != kDelimited)
            return in.Varint(value);
        if (!in.Size(size))
            return false;
        Reader inner(in.At(), in.At() + size);
        while (!inner.AtEnd())
            if (!inner.Varint(value))
                return false;
        return in.Skip(size);
    }
    case Field::Kind::none:
        break;
    }
    return false;
}

unsigned WireTypeOf(const Field& field, unsigned given) {
    switch (field.kind) {
    case Field::Kind::varint:
        return kVarint;
    case Field::Kind::fixed64:
        return kFixed64;
    case Field::Kind::fixed32:
        return kFixed32;
    case Field::Kind::packedFixed64:
        return given == kFixed64 ? kFixed64 : kDelimited;
    case Field::Kind::packedFixed32:
        return given == kFixed32 ? kFixed32 : kDelimited;
    case Field::Kind::packedVarint:
        return given == kVarint ? kVarint : kDelimited;
    default:
        return kDelimited;
    }
}

// Reads one message to the end of `in`. `top` is set for HostFrame itself: the packet and marker
// are noted there, and the packet's names.
bool ScanMessage(const Message& message, Reader& in, int depth, FrameFacts* top) {
    while (!in.AtEnd()) {
        std::uint32_t tag = 0;
        if (!in.Tag(tag))
            return false;
        // Tag 0 and an end-group tag end a message before its end: the parser refuses that.
        const unsigned wire = tag & 7u;
        if (tag == 0 || wire == kEndGroup)
            return false;
        const std::uint32_t number = tag >> 3;
        const Field* field = message.Find(number);
        if (field == nullptr || WireTypeOf(*field, wire) != wire) {
            if (!SkipUnknown(number, wire, in, depth))
                return false;
            continue;
        }
        if (top == nullptr) {
            if (!ScanKnown(*field, wire, in, depth, nullptr))
                return false;
            continue;
        }
        if (field->kind == Field::Kind::varint && number == calder::HostFrame::kWriteMarkerFieldNumber) {
            Reader at = in;
            std::uint64_t marker = 0;
            if (!at.Varint(marker))
                return false;
            top->writeMarker = marker;
            in = at;
            continue;
        }
        if (field->kind != Field::Kind::message) {
            if (!ScanKnown(*field, wire, in, depth, nullptr))
                return false;
            continue;
        }
        // A packet: a different member of the oneof replaces the one before; the same one again
        // merges into it (its names, when given again, win).
        if (static_cast<int>(number) != top->packetField) {
            top->packetField = static_cast<int>(number);
            const PacketNameFields names = NameFieldsOfPacket(top->packetField);
            top->hasCollection = names.collection != 0;
            top->hasGroup = names.group != 0;
            top->collection = {};
            top->group = {};
        }
        std::size_t size = 0;
        if (!in.Size(size) || depth - 1 < 0)
            return false;
        Reader packet(in.At(), in.At() + size);
        const PacketNameFields names = NameFieldsOfPacket(top->packetField);
        const Message& body = *field->message;
        // The packet's own fields, with an eye on the two names.
        while (!packet.AtEnd()) {
            std::uint32_t inner = 0;
            if (!packet.Tag(inner))
                return false;
            const unsigned innerWire = inner & 7u;
            if (inner == 0 || innerWire == kEndGroup)
                return false;
            const std::uint32_t innerNumber = inner >> 3;
            const Field* innerField = body.Find(innerNumber);
            if (innerField == nullptr || WireTypeOf(*innerField, innerWire) != innerWire) {
                if (!SkipUnknown(innerNumber, innerWire, packet, depth - 1))
                    return false;
                continue;
            }
            std::string_view* text = nullptr;
            if (static_cast<int>(innerNumber) == names.collection)
                text = &top->collection;
            else if (static_cast<int>(innerNumber) == names.group)
                text = &top->group;
            if (!ScanKnown(*innerField, innerWire, packet, depth - 1, text))
                return false;
        }
        in.Skip(size);
    }
    return true;
}

} // namespace

bool ScanFrame(std::string_view payload, FrameFacts& facts) {
    facts = FrameFacts{};
    Reader in(payload.data(), payload.data() + payload.size());
    return ScanMessage(TheSchema().Root(), in, kRecursionLimit, &facts);
}

} // namespace tarnhostsim
