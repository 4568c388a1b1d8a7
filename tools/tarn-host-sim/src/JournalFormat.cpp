#include "JournalFormat.h"

#include "PacketNames.h"

#include "host_link.pb.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnhostsim {

namespace pb = google::protobuf;

namespace {

const std::string kType = "type";

// JSON text with its keys in the order they are given (Qt's objects sort theirs). Qt's JSON writes
// every text: the texts of a line go into one Qt array, written in one go, and the writer places
// Qt's text of each where it belongs. Keys are written by Qt once and kept. Numbers are written in
// the shortest form that reads back to the same value.
class OrderedWriter {
public:
    void OpenObject() { Open('{'); }
    void CloseObject() { Close('}'); }
    void OpenArray() { Open('['); }
    void CloseArray() { Close(']'); }

    void Key(const std::string& name) {
        Separate();
        out_ += KeyText(name);
        out_ += ':';
        afterKey_ = true;
    }
    // A text that recurs on every line (a direction, a type name): written by Qt once and kept.
    void KnownText(const std::string& text) {
        Separate();
        out_ += KeyText(text);
    }
    void Text(std::string_view utf8) {
        Separate();
        texts_.push_back(out_.size());
        strings_.append(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    void Number(double value) {
        Separate();
        // JSON has no non-finite numbers: they are written as the texts "nan", "inf" and "-inf".
        if (std::isnan(value))
            out_ += "\"nan\"";
        else if (std::isinf(value))
            out_ += value > 0 ? "\"inf\"" : "\"-inf\"";
        else
            Chars(value);
    }
    void Integer(std::int64_t value) {
        Separate();
        Chars(value);
    }
    void Unsigned(std::uint64_t value) {
        Separate();
        Chars(value);
    }
    void Bool(bool value) {
        Separate();
        out_ += value ? "true" : "false";
    }
    void Null() {
        Separate();
        out_ += "null";
    }

    QByteArray Finish() const {
        const std::vector<QByteArray> texts = Written(strings_);
        QByteArray line;
        line.reserve(static_cast<qsizetype>(out_.size()) + 64);
        std::size_t from = 0;
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            line.append(out_.data() + from, static_cast<qsizetype>(texts_[i] - from));
            line += texts[i];
            from = texts_[i];
        }
        line.append(out_.data() + from, static_cast<qsizetype>(out_.size() - from));
        return line;
    }

private:
    void Open(char bracket) {
        Separate();
        out_ += bracket;
        first_.push_back(true);
    }
    void Close(char bracket) {
        out_ += bracket;
        first_.pop_back();
    }
    // A comma before every element but the first of its container (none between a key and its value).
    void Separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (first_.empty())
            return;
        if (!first_.back())
            out_ += ',';
        first_.back() = false;
    }
    template <typename T>
    void Chars(T value) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // Each text of `array` as Qt writes it.
    static std::vector<QByteArray> Written(const QJsonArray& array) {
        std::vector<QByteArray> out;
        if (array.isEmpty())
            return out;
        const QByteArray all = QJsonDocument(array).toJson(QJsonDocument::Compact);
        // ["a","b\"c"]: every element is a text, so every element ends at an unescaped quote.
        qsizetype i = 1;
        while (i < all.size() - 1) {
            const qsizetype start = i;
            for (++i; all[i] != '"'; ++i)
                if (all[i] == '\\')
                    ++i;
            ++i;
            out.push_back(all.mid(start, i - start));
            ++i; // the comma
        }
        return out;
    }

    // A key or known text as Qt writes it, kept per thread (the journal is written from several
    // threads).
    static const QByteArray& KeyText(const std::string& name) {
        thread_local std::unordered_map<std::string, QByteArray> keys;
        auto found = keys.find(name);
        if (found == keys.end()) {
            QJsonArray one;
            one.append(QString::fromStdString(name));
            found = keys.emplace(name, Written(one).front()).first;
        }
        return found->second;
    }

    std::string out_;
    std::vector<std::size_t> texts_; // where in out_ each text goes
    QJsonArray strings_;
    std::vector<bool> first_; // per open container: nothing written in it yet
    bool afterKey_ = false;
};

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

class FrameWriter {
public:
    explicit FrameWriter(OrderedWriter& out) : out_(out) {}

    // Every field of `message`, also at its default value (of a oneof only the member in use: the
    // others are not defaults of it), in declaration order.
    void Fields(const pb::Message& message) {
        const pb::Descriptor* descriptor = message.GetDescriptor();
        const pb::Reflection* reflection = message.GetReflection();
        for (int i = 0; i < descriptor->field_count(); ++i) {
            const pb::FieldDescriptor* field = descriptor->field(i);
            if (field->real_containing_oneof() && !reflection->HasField(message, field))
                continue;
            out_.Key(field->name());
            Field(message, field);
        }
    }

private:
    void Field(const pb::Message& message, const pb::FieldDescriptor* field) {
        if (!field->is_repeated()) {
            Value(message, field, -1);
            return;
        }
        const pb::Reflection* r = message.GetReflection();
        const int count = r->FieldSize(message, field);
        out_.OpenArray();
        if (IsPackedPoints(field)) {
            for (int i = 0; i < count; i += 3) {
                out_.OpenArray();
                for (int k = i; k < count && k < i + 3; ++k)
                    out_.Number(r->GetRepeatedDouble(message, field, k));
                out_.CloseArray();
            }
        } else {
            for (int i = 0; i < count; ++i)
                Value(message, field, i);
        }
        out_.CloseArray();
    }

    // One value of `field`: the singular value when index < 0, else element `index`.
    void Value(const pb::Message& message, const pb::FieldDescriptor* field, int index) {
        const pb::Reflection* r = message.GetReflection();
        const bool one = index < 0;
        switch (field->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_INT32:
            out_.Integer(one ? r->GetInt32(message, field) : r->GetRepeatedInt32(message, field, index));
            return;
        case pb::FieldDescriptor::CPPTYPE_INT64:
            out_.Integer(one ? r->GetInt64(message, field) : r->GetRepeatedInt64(message, field, index));
            return;
        case pb::FieldDescriptor::CPPTYPE_UINT32:
            out_.Unsigned(one ? r->GetUInt32(message, field) : r->GetRepeatedUInt32(message, field, index));
            return;
        case pb::FieldDescriptor::CPPTYPE_UINT64:
            out_.Unsigned(one ? r->GetUInt64(message, field) : r->GetRepeatedUInt64(message, field, index));
            return;
        case pb::FieldDescriptor::CPPTYPE_DOUBLE:
            out_.Number(one ? r->GetDouble(message, field) : r->GetRepeatedDouble(message, field, index));
            return;
        case pb::FieldDescriptor::CPPTYPE_FLOAT:
            out_.Number(static_cast<double>(one ? r->GetFloat(message, field)
                                                : r->GetRepeatedFloat(message, field, index)));
            return;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
            out_.Bool(one ? r->GetBool(message, field) : r->GetRepeatedBool(message, field, index));
            return;
        case pb::FieldDescriptor::CPPTYPE_ENUM:
            out_.Integer(one ? r->GetEnumValue(message, field)
                             : r->GetRepeatedEnumValue(message, field, index));
            return;
        case pb::FieldDescriptor::CPPTYPE_STRING: {
            std::string scratch;
            out_.Text(one ? r->GetStringReference(message, field, &scratch)
                          : r->GetRepeatedStringReference(message, field, index, &scratch));
            return;
        }
        case pb::FieldDescriptor::CPPTYPE_MESSAGE:
            Nested(one ? r->GetMessage(message, field) : r->GetRepeatedMessage(message, field, index));
            return;
        }
    }

    // A nested record: vectors and transforms as plain arrays, a wrapper as the record it holds,
    // anything else as an object with its type first.
    void Nested(const pb::Message& message) {
        const pb::Descriptor* descriptor = message.GetDescriptor();
        if (descriptor == calder::Vec3::descriptor()) {
            const auto& v = static_cast<const calder::Vec3&>(message);
            out_.OpenArray();
            out_.Number(v.x());
            out_.Number(v.y());
            out_.Number(v.z());
            out_.CloseArray();
            return;
        }
        if (descriptor == calder::Matrix16::descriptor()) {
            out_.OpenArray();
            for (const double value : static_cast<const calder::Matrix16&>(message).m())
                out_.Number(value);
            out_.CloseArray();
            return;
        }
        const pb::Reflection* reflection = message.GetReflection();
        if (IsWrapper(descriptor)) {
            const pb::FieldDescriptor* held =
                reflection->GetOneofFieldDescriptor(message, descriptor->oneof_decl(0));
            if (held == nullptr)
                out_.Null();
            else
                Nested(reflection->GetMessage(message, held));
            return;
        }
        out_.OpenObject();
        out_.Key(kType);
        out_.KnownText(descriptor->name());
        Fields(message);
        out_.CloseObject();
    }

    OrderedWriter& out_;
};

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

QByteArray JournalLine(std::string_view dir, std::uint64_t batch, std::size_t link,
                       const calder::HostFrame& frame) {
    OrderedWriter out;
    out.OpenObject();
    out.Key("dir");
    out.KnownText(std::string(dir));
    out.Key("batch");
    out.Unsigned(batch);
    out.Key(kType);
    out.KnownText(PacketTypeName(PacketFieldOf(frame)));
    out.Key("link");
    out.Unsigned(link);
    if (const pb::Message* packet = PacketOf(frame))
        FrameWriter(out).Fields(*packet);
    out.CloseObject();
    return out.Finish();
}

QJsonObject ParseJournalLine(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

} // namespace tarnhostsim
