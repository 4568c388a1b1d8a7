// The instrument's side of the host link on arbitrary bytes from the host: the frame decoder fed
// in pieces of every size, and every host command decoded into its packet class.

#include "PacketCodec.h"
#include "calder/FrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the piece size the reader gets, the rest is the stream; the limit is
    // small so that the limit's path is reached too.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    calder::FrameDecoder decoder(4096);
    calder::HostFrame frame;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t room = decoder.Room();
        if (room == 0)
            break;
        const std::size_t take = std::min({piece, room, stream.size() - at});
        decoder.Feed(stream.substr(at, take));
        at += take;
        if (decoder.Buffered() > decoder.MaxFrameBytes() + 4)
            std::abort(); // the decoder must never hold more than one frame
        for (;;) {
            const auto status = decoder.Next(frame);
            if (status != calder::FrameDecoder::Status::frame)
                break;
            using namespace calder::codec;
            if (frame.has_names())
                (void)DecodeNames(frame.names());
            if (frame.has_startstop())
                (void)DecodeStartStop(frame.startstop());
            if (frame.has_batch())
                (void)DecodeBatch(frame.batch());
            if (frame.has_automeasproximity())
                (void)DecodeAutoMeasProximity(frame.automeasproximity());
            if (frame.has_opcheck())
                (void)DecodeOpCheck(frame.opcheck());
            if (frame.has_instrumenttransformchanged()) {
                Transform transform;
                (void)DecodeInstrumentTransformChanged(frame.instrumenttransformchanged(), transform);
            }
        }
    }
    return 0;
}
