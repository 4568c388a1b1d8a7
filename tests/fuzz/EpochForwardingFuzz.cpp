// Epoch forwarding on arbitrary TriggerEpoch bytes: whatever parses is forwarded through the SDK
// to an in-process host, which must never see a frame it refuses (it would close the link).

#include "Messenger.h"
#include "TarnInstrument.h"
#include "TarnInstrumentController.h"
#include "tarnhostsim/HostSimulator.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

struct World {
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<tarnhostsim::HostSimulator> host;
    TarnInstrument* instrument = nullptr; // lives until the process ends, as in the bridge
    TarnDataSettings settings;
    std::unique_ptr<TarnInstrumentController> forwarding;
};

World* world = nullptr;

void Prepare(int* argc, char*** argv) {
    char pattern[] = "/tmp/epoch-fuzz-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    for (const char* name :
         {"ORRIN_TARN_APPDATA", "TARN_HOME", "TARN_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        std::filesystem::create_directories(root / name);
        ::setenv(name, (root / name).c_str(), 1);
    }
    world = new World;
    world->app = std::make_unique<QCoreApplication>(*argc, *argv);
    tarnhostsim::Options options;
    options.journal = false;
    options.announce = false;
    options.log = [](const std::string& line) { std::fprintf(stderr, "host: %s\n", line.c_str()); };
    world->host = std::make_unique<tarnhostsim::HostSimulator>(options);
    if (!world->host->Start())
        std::abort();
    world->instrument = new TarnInstrument(*new Messenger());
    const std::string socket = "--tarn=127.0.0.1:" + std::to_string(world->host->Port());
    const char* arguments[] = {"epoch-fuzz", socket.c_str()};
    world->instrument->GetAutoSock()->ParseCommandLine(2, arguments);
    if (!world->instrument->Logon(212, "Orrin"))
        std::abort();
    world->instrument->SetDistUnit(4);
    world->forwarding = std::make_unique<TarnInstrumentController>(world->instrument, &world->settings);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Prepare(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lyraproto::TriggerEpoch epoch;
    if (!epoch.ParseFromArray(data, static_cast<int>(size)))
        return -1; // not an epoch: not worth keeping in the corpus
    // The first byte of the label steers the settings, so that every naming path is taken.
    const unsigned knobs = epoch.label().empty() ? 0u : static_cast<unsigned char>(epoch.label()[0]);
    world->forwarding->EditSettings([&](TarnDataSettings& s) {
        s.use_orrin_pt_group = knobs & 1;
        s.use_orrin_probe_label = knobs & 2;
        s.send_lumidot_as_cloud = knobs & 4;
        s.use_exclude_wildcards = knobs & 8;
        s.exclude_wildcards = (knobs & 16) ? "_*,A*?1 *B" : "";
        s.use_orrin_collection = knobs & 32;
    });
    if ((knobs & 64) != 0)
        epoch.set_label("TriangulationEpoch");
    world->forwarding->OnTriggerEpoch(epoch);
    QCoreApplication::processEvents();
    // A frame the host refused closes the connection.
    if (world->host->ConnectedInstruments() != 1) {
        std::fprintf(stderr, "the host dropped the instrument\n");
        std::abort();
    }
    return 0;
}
