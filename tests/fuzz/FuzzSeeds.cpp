// Writes the starting corpus of every fuzzer into the folder named on the command line, from the
// same kinds of input the tests use: settings files as the store writes them and as the tests
// damage them, names and patterns of the naming tables, host commands as the host sends them, and
// epochs as the photogrammetry simulator generates them.
//
//   fuzz_seeds DIR      (creates DIR/<fuzzer>/seed-N)

#include "Scene.h"
#include "SettingsStore.h"
#include "calder/FrameCodec.h"

#include "host_link.pb.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& folder, const std::vector<std::string>& seeds) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i)
        std::ofstream(folder / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
}

std::string Frames(const std::vector<calder::HostFrame>& frames, char piece) {
    std::string stream(1, piece);
    for (const calder::HostFrame& frame : frames)
        calder::AppendFrame(frame, stream);
    return stream;
}

std::vector<calder::HostFrame> HostCommands() {
    std::vector<calder::HostFrame> frames(7);
    frames[0].mutable_names()->set_firsttext("Collection1");
    frames[0].mutable_names()->set_secondtext("Gruppe \xc3\xa4");
    frames[0].mutable_names()->set_thirdtext("T1");
    frames[1].mutable_startstop()->set_mode(1);
    auto* batch = frames[2].mutable_batch();
    batch->set_firstsuffix("_M");
    batch->set_secondsuffix("_N");
    for (int i = 0; i < 3; ++i) {
        auto* element = batch->add_elements();
        element->set_elementtext1("P" + std::to_string(i));
        element->mutable_position()->set_x(i);
    }
    frames[3].mutable_opcheck()->set_command("check the probe");
    frames[4].mutable_automeasproximity()->add_elements()->set_text("near");
    for (int i = 0; i < 16; ++i)
        frames[5].mutable_instrumenttransformchanged()->mutable_transform()->add_m(i % 5 == 0 ? 1.0 : 0.0);
    frames[6].mutable_heartbeat();
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];

    Write(root / "naming", {std::string("Group9\0*", 8), std::string("A12\0A*", 6), std::string("P007\0?0*7", 9),
                            std::string("mississippi\0m*iss*ppi", 21), std::string("T12B\0A*, B*, C*", 15),
                            std::string("G2147483647\0a,,b", 16), std::string("\0*a*a*a*c", 9)});

    TarnDataSettings data;
    data.collection = "Hangar \xc3\xa4";
    data.exclude_wildcards = "A*, _*";
    std::vector<std::string> settings = {DataSettingsJson(TarnDataSettings{}, "TarnDataSettings"),
                                         DataSettingsJson(data, "TarnDataSettings"),
                                         ServerSettingsJson(OrrinServerSettings{}, "OrrinServerSettings")};
    settings.push_back(settings[0].substr(0, settings[0].size() / 2));
    settings.push_back(R"({"OrrinServerSettings": {"host_ip": "10.0.0.5", "port": 70000, "update_orrin_gui": false}})");
    Write(root / "settings", settings);

    const auto commands = HostCommands();
    Write(root / "frame_decoder", {Frames(commands, 64), Frames(commands, 1), Frames({commands[2]}, 7)});

    orrinsim::EpochGenerator epochs(11, 6, 10);
    std::vector<std::string> serialised;
    for (std::uint64_t n = 1; n <= 6; ++n)
        serialised.push_back(epochs.Make(n).SerializeAsString());
    Write(root / "epoch_forwarding", serialised);
    return 0;
}
