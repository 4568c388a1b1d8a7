// The host simulator's command language on arbitrary text: every line parses or is refused with a
// reason, and every frame a command makes can be put on the link and read back by an instrument.
// (It found that text that is not UTF-8 went into frames the instrument cannot parse.)

#include "Commands.h"

#include "calder/FrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        tarnhostsim::Command command;
        std::string error;
        if (!tarnhostsim::ParseCommand(line, command, error)) {
            if (error.empty()) {
                std::fprintf(stderr, "a refused command without a reason\n");
                std::abort();
            }
            continue;
        }
        if (command.kind == tarnhostsim::Command::Kind::send) {
            std::string bytes;
            calder::HostFrame readBack;
            if (command.frame.packet_case() == calder::HostFrame::PACKET_NOT_SET ||
                !calder::AppendFrame(command.frame, bytes) ||
                !readBack.ParseFromArray(bytes.data() + 4, static_cast<int>(bytes.size() - 4))) {
                std::fprintf(stderr, "a command made a frame that cannot be sent or read back\n");
                std::abort();
            }
        }
    }
    return 0;
}
