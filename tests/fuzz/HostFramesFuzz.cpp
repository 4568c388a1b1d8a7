// The host simulator's side of the host link on arbitrary bytes from an instrument: the frame
// decoder fed in pieces of every size, and each payload read both ways the simulator reads it. The
// counting reader (FrameScan) must accept exactly what the protobuf parser accepts and find the
// same packet, names and write marker; every accepted frame must make a journal line that reads
// back as JSON.

#include "FrameScan.h"
#include "JournalFormat.h"
#include "PacketNames.h"

#include "calder/FrameCodec.h"
#include "host_link.pb.h"

#include <QJsonObject>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string NameOf(const calder::HostFrame& frame, int packetField, int nameField) {
    const google::protobuf::Message& packet =
        frame.GetReflection()->GetMessage(frame, frame.GetDescriptor()->FindFieldByNumber(packetField));
    return packet.GetReflection()->GetString(packet, packet.GetDescriptor()->FindFieldByNumber(nameField));
}

[[noreturn]] void Mismatch(const char* what) {
    std::fprintf(stderr, "the counting reader and the parser disagree: %s\n", what);
    std::abort();
}

void Check(std::string_view payload, calder::HostFrame& frame) {
    tarnhostsim::FrameFacts facts;
    const bool scanned = tarnhostsim::ScanFrame(payload, facts);
    const bool parsed = frame.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
    if (scanned != parsed)
        Mismatch(parsed ? "only the parser accepts the frame" : "only the counting reader accepts the frame");
    if (!parsed)
        return;
    const int field = tarnhostsim::PacketFieldOf(frame);
    if (facts.packetField != field)
        Mismatch("packet");
    if (facts.writeMarker != frame.writemarker())
        Mismatch("write marker");
    const tarnhostsim::PacketNameFields names = tarnhostsim::NameFieldsOfPacket(field);
    if (facts.hasCollection != (names.collection != 0) || facts.hasGroup != (names.group != 0))
        Mismatch("which names the packet has");
    if (names.collection != 0 && facts.collection != NameOf(frame, field, names.collection))
        Mismatch("collection");
    if (names.group != 0 && facts.group != NameOf(frame, field, names.group))
        Mismatch("group");
    const QByteArray line = tarnhostsim::JournalLine("in", 1, 1, frame);
    if (tarnhostsim::ParseJournalLine(line).value("type").toString().isEmpty())
        Mismatch("journal line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser reports texts that are not UTF-8 on its log; those are expected here.
    static const bool quiet = [] {
        google::protobuf::SetLogHandler(nullptr);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    calder::FrameDecoder decoder(1 << 16);
    calder::HostFrame frame;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t room = decoder.Room();
        if (room == 0)
            break;
        const std::size_t take = std::min({piece, room, stream.size() - at});
        decoder.Feed(stream.substr(at, take));
        at += take;
        std::string_view payload;
        while (decoder.NextPayload(payload) == calder::FrameDecoder::Status::frame)
            Check(payload, frame);
    }
    return 0;
}
