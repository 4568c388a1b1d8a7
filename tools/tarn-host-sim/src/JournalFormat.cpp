#include "JournalFormat.h"

#include "PacketNames.h"

#include "host_link.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cmath>
#include <limits>

namespace tarnhostsim {

namespace pb = google::protobuf;

namespace {

// JSON has no non-finite numbers: they are written as the strings "nan", "inf" and "-inf".
QJsonValue Number(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

QJsonValue Unsigned(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return static_cast<qint64>(value);
    return static_cast<double>(value);
}

// The packed coordinates of the clouds and scan stripes: x, y, z of each point in turn, written
// as one [x,y,z] per point.
bool IsPackedPoints(const pb::FieldDescriptor* field) {
    static const pb::FieldDescriptor* const cloud =
        calder::TarnIPCloud::descriptor()->FindFieldByNumber(calder::TarnIPCloud::kPointsFieldNumber);
    static const pb::FieldDescriptor* const stripe =
        calder::ScanStripe::descriptor()->FindFieldByNumber(calder::ScanStripe::kPointsFieldNumber);
    return field == cloud || field == stripe;
}

// A message whose only content is one oneof of messages (MeasData): written as the record it holds.
bool IsWrapper(const pb::Descriptor* descriptor) {
    if (descriptor->oneof_decl_count() != 1 || descriptor->field_count() == 0)
        return false;
    const pb::OneofDescriptor* oneof = descriptor->oneof_decl(0);
    if (oneof->field_count() != descriptor->field_count())
        return false;
    for (int i = 0; i < oneof->field_count(); ++i) {
        if (oneof->field(i)->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE)
            return false;
    }
    return true;
}

QJsonValue Nested(const pb::Message& message);

// One value of `field`: the singular value when index < 0, else element `index`.
QJsonValue Value(const pb::Message& message, const pb::FieldDescriptor* field, int index) {
    const pb::Reflection* r = message.GetReflection();
    const bool one = index < 0;
    switch (field->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
        return one ? r->GetInt32(message, field) : r->GetRepeatedInt32(message, field, index);
    case pb::FieldDescriptor::CPPTYPE_INT64:
        return static_cast<qint64>(one ? r->GetInt64(message, field)
                                       : r->GetRepeatedInt64(message, field, index));
    case pb::FieldDescriptor::CPPTYPE_UINT32:
        return static_cast<qint64>(one ? r->GetUInt32(message, field)
                                       : r->GetRepeatedUInt32(message, field, index));
    case pb::FieldDescriptor::CPPTYPE_UINT64:
        return Unsigned(one ? r->GetUInt64(message, field) : r->GetRepeatedUInt64(message, field, index));
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
        return Number(one ? r->GetDouble(message, field) : r->GetRepeatedDouble(message, field, index));
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
        return Number(static_cast<double>(one ? r->GetFloat(message, field)
                                              : r->GetRepeatedFloat(message, field, index)));
    case pb::FieldDescriptor::CPPTYPE_BOOL:
        return one ? r->GetBool(message, field) : r->GetRepeatedBool(message, field, index);
    case pb::FieldDescriptor::CPPTYPE_ENUM:
        return one ? r->GetEnumValue(message, field) : r->GetRepeatedEnumValue(message, field, index);
    case pb::FieldDescriptor::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& text = one ? r->GetStringReference(message, field, &scratch)
                                      : r->GetRepeatedStringReference(message, field, index, &scratch);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
        return Nested(one ? r->GetMessage(message, field) : r->GetRepeatedMessage(message, field, index));
    }
    return {};
}

QJsonValue Field(const pb::Message& message, const pb::FieldDescriptor* field) {
    if (!field->is_repeated())
        return Value(message, field, -1);
    const pb::Reflection* r = message.GetReflection();
    const int count = r->FieldSize(message, field);
    QJsonArray out;
    if (IsPackedPoints(field)) {
        for (int i = 0; i < count; i += 3) {
            QJsonArray point;
            for (int k = i; k < count && k < i + 3; ++k)
                point.append(Number(r->GetRepeatedDouble(message, field, k)));
            out.append(point);
        }
        return out;
    }
    for (int i = 0; i < count; ++i)
        out.append(Value(message, field, i));
    return out;
}

// Every field of `message` into `out`, also at its default value (of a oneof only the member in
// use: the others are not defaults of it).
void Fields(const pb::Message& message, QJsonObject& out) {
    const pb::Descriptor* descriptor = message.GetDescriptor();
    const pb::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const pb::FieldDescriptor* field = descriptor->field(i);
        if (field->real_containing_oneof() && !reflection->HasField(message, field))
            continue;
        out.insert(QString::fromStdString(field->name()), Field(message, field));
    }
}

// A nested record: vectors and transforms as plain arrays, a wrapper as the record it holds,
// anything else as an object with its type.
QJsonValue Nested(const pb::Message& message) {
    const pb::Descriptor* descriptor = message.GetDescriptor();
    if (descriptor == calder::Vec3::descriptor()) {
        const auto& v = static_cast<const calder::Vec3&>(message);
        return QJsonArray{Number(v.x()), Number(v.y()), Number(v.z())};
    }
    if (descriptor == calder::Matrix16::descriptor()) {
        const auto& m = static_cast<const calder::Matrix16&>(message);
        QJsonArray out;
        for (const double value : m.m())
            out.append(Number(value));
        return out;
    }
    const pb::Reflection* reflection = message.GetReflection();
    if (IsWrapper(descriptor)) {
        const pb::FieldDescriptor* held =
            reflection->GetOneofFieldDescriptor(message, descriptor->oneof_decl(0));
        if (held == nullptr)
            return QJsonValue(QJsonValue::Null);
        return Nested(reflection->GetMessage(message, held));
    }
    QJsonObject out;
    out.insert(QStringLiteral("type"), QString::fromStdString(descriptor->name()));
    Fields(message, out);
    return out;
}

const pb::Message* PacketOf(const calder::HostFrame& frame) {
    const int number = PacketFieldOf(frame);
    if (number == 0)
        return nullptr;
    const pb::FieldDescriptor* field = frame.GetDescriptor()->FindFieldByNumber(number);
    return &frame.GetReflection()->GetMessage(frame, field);
}

} // namespace

int PacketFieldOf(const calder::HostFrame& frame) {
    return static_cast<int>(frame.packet_case());
}

QJsonObject JournalEntry(std::string_view dir, std::uint64_t batch, std::size_t link,
                         const calder::HostFrame& frame) {
    QJsonObject out;
    if (const pb::Message* packet = PacketOf(frame))
        Fields(*packet, out);
    // The journal's own keys last: a packet field of the same name cannot hide them.
    out.insert(QStringLiteral("dir"), QString::fromUtf8(dir.data(), static_cast<qsizetype>(dir.size())));
    out.insert(QStringLiteral("batch"), Unsigned(batch));
    out.insert(QStringLiteral("type"), QString::fromStdString(PacketTypeName(PacketFieldOf(frame))));
    out.insert(QStringLiteral("link"), static_cast<qint64>(link));
    return out;
}

QByteArray JournalText(const QJsonObject& entry) {
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

} // namespace tarnhostsim
