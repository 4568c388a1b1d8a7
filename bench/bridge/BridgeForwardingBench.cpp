// The bridge's forwarding measured end to end, in one process over loopback: the photogrammetry
// simulator streams epochs through the client library, the forwarding controller sends them
// through the SDK, and the host simulator (journal off) decodes them.
//
// 1. Continuous capture at a fixed rate: latency from the client library's epoch callback to the
//    host's decoding of the epoch's last frame (p50, p99, max), and whether a backlog builds
//    (epochs written by the server against epochs forwarded, and the latency from the server's
//    write).
// 2. One large LUMIDOT cloud forwarded as a point cloud and as named points: time until the host
//    has decoded it, and the peak heap per point and against the cloud's own size.
//
//   bridge_forwarding_bench [--seconds 60] [--rate 100] [--points 1000,10000] [--cloud 1000000]

#include "HeapMeter.h"

#include "OrrinController.h"
#include "OrrinService.h"
#include "TarnInstrument.h"
#include "TarnInstrumentController.h"
#include "orrinsim/Simulator.h"
#include "tarnhostsim/HostSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Measures the bridge's forwarding in one process: main parses the options, points the SDK's
// environment variables at a fresh temporary tree, starts the host simulator with only counting,
// and logs a TarnInstrument on to it over loopback. Continuous then runs once per epoch size: an
// orrinsim server streams a fixed epoch to an OrrinService, whose OrrinController callback hands
// each epoch to a TarnInstrumentController, while a watcher thread times the host's decoding.
// Timestamps from the server thread and the callback share one mutex and are paired by index once
// the run ends. LargeCloud forwards one big cloud twice, as a cloud and as named points, under the
// heap meter. The host's received count keeps growing across all runs, so each run takes its own
// baseline first.
struct Arguments {
    double seconds = 60;
    double rate = 100;
    std::vector<std::size_t> points{1000, 10000};
    std::size_t cloud = 1000000;
};

// A list of positive sizes ("1000,10000"); empty when one item is not a positive number.
std::vector<std::size_t> Sizes(const QString& text) {
    // An item that is empty, zero or not a number discards the whole list, so "1000,,10" and
    // "1000,0" both give an empty list, which Parse reports as malformed.
    std::vector<std::size_t> sizes;
    for (const QString& item : text.split(',')) {
        bool ok = false;
        const qulonglong n = item.toULongLong(&ok);
        if (!ok || n == 0)
            return {};
        sizes.push_back(static_cast<std::size_t>(n));
    }
    return sizes;
}

// Exits with status 2 and a message on a malformed option.
Arguments Parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The bridge's forwarding end to end over loopback: continuous-capture latency from the epoch "
        "callback to the host's decoding, and one large LUMIDOT cloud as a cloud and as named points.");
    parser.addHelpOption();
    const QCommandLineOption seconds("seconds", "Length of each continuous run (default 60; 0: none).", "S",
                                     "60");
    const QCommandLineOption rate("rate", "Epochs per second of the continuous runs (default 100).", "HZ",
                                  "100");
    const QCommandLineOption points("points", "Points per epoch, one run each (default 1000,10000).",
                                    "N,N,...", "1000,10000");
    const QCommandLineOption cloud("cloud", "Points of the large cloud (default 1000000; 0: none).", "N",
                                   "1000000");
    parser.addOptions({seconds, rate, points, cloud});
    parser.process(app);

    // Prints the option's first name and the rejected text, then ends the process with status 2,
    // so no Arguments are ever returned for a bad option.
    const auto fail = [](const QCommandLineOption& option, const QString& value) {
        std::fprintf(stderr, "--%s: '%s' is not valid\n", qPrintable(option.names().front()),
                     qPrintable(value));
        std::exit(2);
    };
    Arguments a;
    bool ok = false;
    // Zero is accepted and makes main skip the continuous runs; only negative or non-numeric
    // values fail.
    a.seconds = parser.value(seconds).toDouble(&ok);
    if (!ok || a.seconds < 0)
        fail(seconds, parser.value(seconds));
    // The rate must be strictly positive, since it becomes the simulator's epochs per second.
    a.rate = parser.value(rate).toDouble(&ok);
    if (!ok || a.rate <= 0)
        fail(rate, parser.value(rate));
    a.points = Sizes(parser.value(points));
    if (a.points.empty())
        fail(points, parser.value(points));
    // Zero passes and makes main skip the large cloud runs.
    a.cloud = static_cast<std::size_t>(parser.value(cloud).toULongLong(&ok));
    if (!ok)
        fail(cloud, parser.value(cloud));
    return a;
}

// Creates one subdirectory per variable under root and sets the variable to it, overwriting any
// value already in the environment, so everything kept under these paths lands in the tree that
// main removes on exit.
void SetEnvironment(const std::filesystem::path& root) {
    for (const char* name :
         {"ORRIN_TARN_APPDATA", "TARN_HOME", "TARN_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        std::filesystem::create_directories(root / name);
        ::setenv(name, (root / name).c_str(), 1);
    }
}

// Appends 16 values, a row-major 4x4 identity with (x, y, z) in the last column; it does not clear
// m first, so each call adds another 16 values.
void AddTranslation(google::protobuf::RepeatedField<double>* m, double x, double y, double z) {
    for (double v : {1.0, 0.0, 0.0, x, 0.0, 1.0, 0.0, y, 0.0, 0.0, 1.0, z, 0.0, 0.0, 0.0, 1.0})
        m->Add(v);
}

lyraproto::Cloud MakeCloud(lyraproto::Cloud::CloudType type, const std::string& label, std::size_t points) {
    // The fixed seed makes every cloud of the same size hold the same coordinates, so the two
    // LargeCloud forms carry identical data.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    lyraproto::Cloud cloud;
    cloud.set_label(label);
    cloud.set_cloud_type(type);
    cloud.mutable_point()->Reserve(static_cast<int>(points));
    for (std::size_t i = 0; i < points; ++i) {
        lyraproto::ObjectPoint* p = cloud.add_point();
        // Labels run T1 to Tn, one-based.
        p->set_label("T" + std::to_string(i + 1));
        p->set_x(coordinate(random));
        p->set_y(coordinate(random));
        p->set_z(coordinate(random));
        // Nine values, a row-major 3x3 covariance with 0.01, 0.01 and 0.02 on the diagonal.
        for (double v : {0.01, 0.0, 0.0, 0.0, 0.01, 0.0, 0.0, 0.0, 0.02})
            p->add_covariance(v);
    }
    return cloud;
}

// Three camera stations, one tracked object and one triangulation cloud: 2 + points frames.
lyraproto::TriggerEpoch MakeEpoch(std::size_t points) {
    lyraproto::TriggerEpoch epoch;
    epoch.set_label("TriangulationEpoch");
    // Stations are translated 1000, 2000 and 3000 along x, one per camera.
    for (int c = 0; c < 3; ++c) {
        lyraproto::Camera* camera = epoch.add_camera();
        camera->set_label("Camera" + std::to_string(c + 1));
        AddTranslation(camera->add_station()->mutable_transform(), 1000.0 * (c + 1), 0, 0);
    }
    lyraproto::ObjectTrackingInfo* object = epoch.add_object_tracking();
    object->set_name("Fixture");
    object->set_type(lyraproto::ObjectTrackingInfo::CLOUD);
    object->mutable_transformation()->set_valid(true);
    AddTranslation(object->mutable_transformation()->mutable_matrix(), 0, 10, 0);
    *epoch.add_cloud() = MakeCloud(lyraproto::Cloud::TRIANGULATION, "Triangulation", points);
    return epoch;
}

// Every packet received (heartbeats are counted apart).
std::size_t Received(const tarnhostsim::HostSimulator& host) {
    // Sums the counts of every packet kind the host has decoded so far; the total only grows, so
    // callers subtract a baseline taken before their run.
    std::size_t total = 0;
    for (const auto& entry : host.Counts().received)
        total += entry.second;
    return total;
}

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the values by copy so sorting leaves the caller's order alone, and uses the nearest rank
// ceil(p*n)-1: with 5 values p=0.5 gives index 2, the median; with 200 values p=0.99 gives index
// 197; p=1.0 gives the maximum. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// The second field of /proc/self/statm is resident pages; with 4096-byte pages each counts as 4
// KiB. Returns 0 when the file cannot be read or parsed.
long RssKiB() {
    long rss = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        long size = 0;
        long pages = 0;
        if (std::fscanf(f, "%ld %ld", &size, &pages) == 2)
            rss = pages * (::sysconf(_SC_PAGESIZE) / 1024);
        std::fclose(f);
    }
    return rss;
}

// Both pointers refer to main's locals and stay valid for every run.
struct Bench {
    tarnhostsim::HostSimulator* host;
    TarnInstrument* instrument;
};

void Continuous(const Bench& b, double seconds, double rate, std::size_t points) {
    orrinsim::Options options;
    options.rateHz = rate;
    options.epochs = {MakeEpoch(points)};
    options.log = [](const std::string&) {};
    // Guards written, called and sent, which the server's write hook and the client's callback
    // push to from their own threads.
    std::mutex mutex;
    std::vector<Clock::time_point> written; // by the server, per epoch
    std::vector<Clock::time_point> called;  // the client library's callback, per epoch
    std::vector<Clock::time_point> sent;    // the forwarding's return (every frame written), per epoch
    options.onEpochWrite = [&](const lyraproto::TriggerEpoch&) {
        std::lock_guard lock(mutex);
        written.push_back(Clock::now());
    };
    orrinsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "orrin-sim: %s\n", error.c_str());
        std::exit(1);
    }

    TarnDataSettings settings;
    // Each run builds its own controller on the shared instrument, with default data settings.
    TarnInstrumentController forwarding(b.instrument, &settings);
    lyra::OrrinService service;
    OrrinController orrin(&service);
    // called is taken before the forwarding and sent after OnTriggerEpoch returns, so their
    // difference is the time spent writing the epoch's frames.
    orrin.epochCallback = [&](const lyraproto::TriggerEpoch* epoch) {
        {
            std::lock_guard lock(mutex);
            called.push_back(Clock::now());
        }
        forwarding.OnTriggerEpoch(*epoch);
        // The time is read before taking the lock, so waiting for the mutex is not counted in the
        // forwarding.
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        sent.push_back(now);
    };
    service.start("127.0.0.1", static_cast<unsigned short>(sim.Port()));
    // Waits up to 20 s for the client to subscribe before capture starts; the result is not
    // checked.
    sim.WaitForSubscribers(1, 20s);

    // The host's decoding of each epoch's last frame, seen on the host's counts as they change
    // (once per read from the socket): no polling, so the watcher takes no CPU between reads.
    const std::size_t framesPerEpoch = points + 2;
    // Counts already on the host from earlier runs are excluded by this baseline.
    const std::size_t base = Received(*b.host);
    std::atomic<bool> watching{true};
    std::vector<Clock::time_point> decoded;
    std::thread watcher([&] {
        while (watching.load()) {
            // The k-th epoch counts as decoded once the host's total reaches base + k *
            // framesPerEpoch; with 1000 points (1002 frames) the third is done at base + 3006. The
            // 20 ms timeout lets the loop see watching turn false; decoded is read only after
            // join.
            if (b.host->WaitForReceived({}, base + (decoded.size() + 1) * framesPerEpoch, 20ms))
                decoded.push_back(Clock::now());
        }
    });

    // Sampled right before capture starts, so the printed growth covers only the run itself.
    const long rssBefore = RssKiB();
    service.dataCaptureService()->startContinuous();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    service.dataCaptureService()->stopContinuous();
    const long rssAfter = RssKiB();
    // Gives epochs still in flight half a second to reach the host; any decoded later are not
    // counted.
    std::this_thread::sleep_for(500ms);
    watching.store(false);
    watcher.join();
    // The callback is detached before the service stops, so no later epoch reaches the forwarding
    // or the vectors.
    orrin.epochCallback = nullptr;
    service.stop();
    sim.Stop();

    std::vector<double> fromCallback;
    std::vector<double> inForwarding; // the callback until every frame is written
    std::vector<double> fromWrite;
    std::lock_guard lock(mutex);
    // Pairs the stages by index over the shortest list, which holds only while each epoch written
    // is also called back, sent and decoded in order.
    const std::size_t n = std::min({decoded.size(), called.size(), sent.size(), written.size()});
    for (std::size_t i = 0; i < n; ++i) {
        fromCallback.push_back(Millis(decoded[i] - called[i]));
        inForwarding.push_back(Millis(sent[i] - called[i]));
        fromWrite.push_back(Millis(decoded[i] - written[i]));
    }
    // A backlog shows as a latency from the server's write that grows over the run.
    const std::size_t tenth = std::max<std::size_t>(n / 10, 1);
    // min(tenth, n) keeps both ranges inside fromWrite; with n = 0 they are empty and Percentile
    // prints 0.
    const std::vector<double> firstTenth(fromWrite.begin(), fromWrite.begin() + std::min(tenth, n));
    const std::vector<double> lastTenth(fromWrite.end() - std::min(tenth, n), fromWrite.end());
    // One markdown row: counts per stage, callback-to-decode p50/p99/max, time in the forwarding,
    // the write-to-decode median of the first and last tenth, and the signed RSS change.
    std::printf("| %zu | %.0f Hz | %.0f s | %zu / %zu / %zu | %.2f | %.2f | %.2f | %.2f / %.2f | %.2f -> "
                "%.2f | %+ld |\n",
                points, rate, seconds, written.size(), called.size(), decoded.size(),
                Percentile(fromCallback, 0.5), Percentile(fromCallback, 0.99), Percentile(fromCallback, 1.0),
                Percentile(inForwarding, 0.5), Percentile(inForwarding, 0.99), Percentile(firstTenth, 0.5),
                Percentile(lastTenth, 0.5), rssAfter - rssBefore);
    std::fflush(stdout);
}

void LargeCloud(const Bench& b, std::size_t points, bool asCloud) {
    lyraproto::Cloud cloud = MakeCloud(lyraproto::Cloud::LUMIDOT, "Lumidot", points);
    // The cloud's serialized size, taken before the Swap empties it, is the reference for the heap
    // ratio.
    const double payload = static_cast<double>(cloud.ByteSizeLong());
    TarnDataSettings settings;
    settings.send_lumidot_as_cloud = asCloud;
    TarnInstrumentController forwarding(b.instrument, &settings);
    lyraproto::TriggerEpoch epoch;
    epoch.set_label("TriangulationEpoch");
    // Swap moves the points into the epoch without copying a million of them.
    epoch.add_cloud()->Swap(&cloud);

    // The host must decode one frame more than the cloud's own: one frame for the point cloud
    // form, or one per point as named points, e.g. 1000001 for a million points.
    const std::size_t expected = Received(*b.host) + 1 + (asCloud ? 1 : points);
    // The heap meter spans the forwarding and the host's decoding, since both run in this process.
    heapmeter::Start();
    const auto start = Clock::now();
    forwarding.OnTriggerEpoch(epoch);
    const auto sent = Clock::now();
    // Polls every 200 microseconds with no time limit, returning only once the expected count is
    // reached.
    while (Received(*b.host) < expected)
        std::this_thread::sleep_for(200us);
    const auto done = Clock::now();
    const std::size_t peak = heapmeter::Stop();
    // "in the SDK" is the time inside OnTriggerEpoch; points per second and the heap figures cover
    // the whole span until decoded.
    std::printf("| %s | %zu | %.0f | %.0f | %.0f | %.1f | %.2f |\n", asCloud ? "point cloud" : "named points",
                points, Millis(sent - start), Millis(done - start),
                static_cast<double>(points) / std::chrono::duration<double>(done - start).count(),
                static_cast<double>(peak) / static_cast<double>(points), static_cast<double>(peak) / payload);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Arguments arguments = Parse(app);
    // mkdtemp replaces the XXXXXX in this writable buffer and returns it.
    char pattern[] = "/tmp/bridge-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    SetEnvironment(root);

    tarnhostsim::Options hostOptions;
    // The journal is off, so the host only keeps the per-kind counts that Received reads.
    hostOptions.journal = false; // counts only
    hostOptions.announce = false;
    hostOptions.log = [](const std::string&) {};
    tarnhostsim::HostSimulator host(hostOptions);
    std::string error;
    if (!host.Start(&error)) {
        std::fprintf(stderr, "tarn-host-sim: %s\n", error.c_str());
        return 1;
    }
    TarnInstrument instrument(*new Messenger());
    // The host's loopback port is handed to the SDK as a command-line style argument, argc 2 with
    // the program name first.
    const std::string socket = "--tarn=127.0.0.1:" + std::to_string(host.Port());
    const char* logonArguments[] = {"bridge_forwarding_bench", socket.c_str()};
    instrument.GetAutoSock()->ParseCommandLine(2, logonArguments);
    if (!instrument.Logon(212, "Orrin")) {
        std::fprintf(stderr, "logon failed\n");
        return 1;
    }
    instrument.SetDistUnit(4);
    const Bench bench{&host, &instrument};

    if (arguments.seconds > 0) {
        std::printf("Continuous capture: latency from the epoch callback to the host's decoding of the last "
                    "frame\n\n");
        std::printf(
            "| points per epoch | rate | run | epochs written / forwarded / decoded | p50 ms | p99 "
            "ms | max ms "
            "| in the forwarding p50 / p99 ms | p50 from the server's write, first -> last tenth (ms) "
            "| RSS growth KiB |\n");
        std::printf("|---:|---:|---:|---|---:|---:|---:|---|---|---:|\n");
        // One table row per epoch size, each run with its own simulator and client.
        for (std::size_t points : arguments.points)
            Continuous(bench, arguments.seconds, arguments.rate, points);
    }
    if (arguments.cloud > 0) {
        std::printf("\nOne LUMIDOT cloud: time until the host has decoded it, peak heap during it\n\n");
        std::printf(
            "| form | points | in the SDK ms | until decoded ms | points/s | heap bytes per point | heap / "
            "cloud size |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
        // Both forms use the same size and the same seeded coordinates, the point cloud form
        // first.
        LargeCloud(bench, arguments.cloud, true);
        LargeCloud(bench, arguments.cloud, false);
    }
    // The instrument disconnects before the host stops, and the temporary tree goes last.
    instrument.DisconnectFromTarn();
    host.Stop();
    std::filesystem::remove_all(root);
    return 0;
}
