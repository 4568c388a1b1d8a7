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

// Each seed becomes its own file, seed-0, seed-1 and so on, written in binary mode so that
// embedded NULs and raw high bytes reach the fuzzer unchanged.
void Write(const fs::path& folder, const std::vector<std::string>& seeds) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i)
        std::ofstream(folder / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
}

// The leading byte is the piece byte the decoder fuzzers read as 1 + byte % 64, so 64 gives 1-byte
// pieces, 1 gives 2, 3 gives 4, 7 gives 8 and 0 gives 1. The frames follow in the encoding
// AppendFrame produces.
std::string Frames(const std::vector<calder::HostFrame>& frames, char piece) {
    std::string stream(1, piece);
    for (const calder::HostFrame& frame : frames)
        calder::AppendFrame(frame, stream);
    return stream;
}

// Six of the seven frames carry the packets the frame decoder fuzzer decodes into packet classes.
// The heartbeat adds a packet that fuzzer only reads as a frame.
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
    // Calling the mutable accessor alone sets the heartbeat packet with no fields inside it.
    frames[6].mutable_heartbeat();
    return frames;
}

// Frames as instruments send them: a logon, named points as the SDK writes them, a cloud, a frame
// with text lines, a completion, and a frame without a packet.
std::vector<calder::HostFrame> InstrumentFrames() {
    std::vector<calder::HostFrame> frames(7);
    frames[0].mutable_logon()->set_instrumenttype(212);
    frames[0].mutable_logon()->set_instrumentname("Orrin");
    for (int i = 1; i <= 2; ++i) {
        // Frames 1 and 2 differ only in target name and x position, so the seed holds two named
        // points in the same collection and group.
        auto* m = frames[static_cast<std::size_t>(i)].mutable_measurement();
        m->set_proberadius(0.25);
        m->set_collectionname("Hangar \xc3\xa4");
        m->set_groupname("G1");
        m->set_targetname("P" + std::to_string(i));
        m->set_modeflag(1);
        auto* record = m->add_data()->mutable_uncertxyz();
        record->mutable_probingdirection()->set_kind(1);
        record->mutable_probingdirection()->mutable_direction()->set_z(1);
        record->mutable_position()->set_x(i);
        record->mutable_uncertainty()->set_x(0.001);
        frames[static_cast<std::size_t>(i)].set_writemarker(7);
    }
    auto* cloud = frames[3].mutable_cloud();
    cloud->set_collectionname("C");
    cloud->set_name("Cloud");
    for (int i = 0; i < 9; ++i)
        cloud->add_points(i * 0.5);
    auto* frame = frames[4].mutable_geomframe();
    frame->set_name("Cam1");
    frame->add_textlines("TimeStamp, 1.000000");
    for (int i = 0; i < 16; ++i)
        frame->mutable_transform()->add_m(i % 5 == 0 ? 1.0 : 0.0);
    frames[5].mutable_processcompleted()->set_code(2);
    frames[5].mutable_processcompleted()->set_command("Names");
    // This frame has a write marker but no packet, so the counting reader and the parser are
    // compared on a frame whose packet is unset.
    frames[6].set_writemarker(3);
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];

    // Each naming seed is a name, a NUL, then a pattern. The explicit lengths keep the NUL, which
    // a plain string literal would end at; "A12\0A*" is 6 bytes.
    Write(root / "naming",
          {std::string("Group9\0*", 8), std::string("A12\0A*", 6), std::string("P007\0?0*7", 9),
           std::string("mississippi\0m*iss*ppi", 21), std::string("T12B\0A*, B*, C*", 15),
           std::string("G2147483647\0a,,b", 16), std::string("\0*a*a*a*c", 9)});

    TarnDataSettings data;
    data.collection = "Hangar \xc3\xa4";
    data.exclude_wildcards = "A*, _*";
    std::vector<std::string> settings = {DataSettingsJson(TarnDataSettings{}, "TarnDataSettings"),
                                         DataSettingsJson(data, "TarnDataSettings"),
                                         ServerSettingsJson(OrrinServerSettings{}, "OrrinServerSettings")};
    // The first settings file cut in half gives a damaged file that cannot parse as complete JSON.
    settings.push_back(settings[0].substr(0, settings[0].size() / 2));
    // A port of 70000 lies above 65535, the largest TCP port, so this file is well-formed JSON
    // with a value out of range.
    settings.push_back(
        R"({"OrrinServerSettings": {"host_ip": "10.0.0.5", "port": 70000, "update_orrin_gui": false}})");
    Write(root / "settings", settings);

    const auto commands = HostCommands();
    // The seeds use piece bytes 64, 1 and 7, giving pieces of 1, 2 and 8 bytes, with the batch
    // frame also on its own.
    Write(root / "frame_decoder", {Frames(commands, 64), Frames(commands, 1), Frames({commands[2]}, 7)});

    const auto instrumentFrames = InstrumentFrames();
    Write(root / "host_frames",
          {Frames(instrumentFrames, 64), Frames(instrumentFrames, 3), Frames({instrumentFrames[1]}, 0)});
    // The last script holds a comment, a blank line, an upper-case command and an unterminated
    // quote, so refused lines, which must each give a reason, are in the corpus too.
    Write(root / "host_commands",
          {"names \"Coll 1\" G1 -\nstart\nstop\nstartstop -1\nstartmeasuring\n",
           "batch _A _B \"P1,P2,,1,2,3;x,-,z,0.5,-1e3,7\"\nopcheck \"check it\"\nproximity 3\n",
           "transform 1 0 0 10 0 1 0 20 0 0 1 30 0 0 0 1\ntransform\nheartbeat off\nheartbeat on\n",
           "# comment\n\nclose\nwait 0\nwaitlogon 5\nquit\nNAMES a b c\nbogus \"unterminated\n"});

    orrinsim::EpochGenerator epochs(11, 6, 10);
    std::vector<std::string> serialised;
    // Serialised epochs give the forwarding fuzzer inputs that already parse; input it cannot
    // parse is rejected before anything is forwarded.
    for (std::uint64_t n = 1; n <= 6; ++n)
        serialised.push_back(epochs.Make(n).SerializeAsString());
    Write(root / "epoch_forwarding", serialised);
    return 0;
}
