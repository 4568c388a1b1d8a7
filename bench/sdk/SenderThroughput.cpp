// Throughput and memory of the SDK's two bulk senders against a counting host: the in-process
// host simulator with its journal off, which reads each frame straight from its bytes. For each
// size: SendIJKUncertPointWithNamesArrayToTarn (the bridge's hot path), timed from the call until
// the host has counted the last frame, beside a bare socket loop writing the same frames encoded
// beforehand; then SendPointCloudToTarn with as many points, beside a bare loop writing the same
// cloud frame. Prints points per second, the ratio to the bare loop, the sender's peak heap and
// the process's RSS growth per point.
//
//   sdk_sender_throughput [--sizes 1000,100000,1000000,10000000] [--repeat 3]

#include "HeapMeter.h"

#include "PacketCodec.h"
#include "TarnInstrument.h"
#include "calder/FrameCodec.h"
#include "tarnhostsim/HostSimulator.h"

#include "host_link.pb.h"

#include <QApplication>
#include <QCommandLineParser>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kInchPerMm = 0.03937007874015748;
const char* const kPointType = "TarnIPMeasurement";
const char* const kCloudType = "TarnIPCloud";
// The bare loop's frames are encoded beforehand for at most this many points; larger batches
// write that block again and again (the host's work per frame is the same), which keeps the
// benchmark's own memory bounded.
constexpr std::size_t kEncodedPoints = 1000000;

// A folder of its own for the host's and the programs' files, removed at the end.
class TempEnvironment {
public:
    TempEnvironment() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sdk-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = pattern;
        for (const char* name :
             {"ORRIN_TARN_APPDATA", "TARN_HOME", "TARN_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const std::filesystem::path dir = root_ / name;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            ::setenv(name, dir.c_str(), 1);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    ~TempEnvironment() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};

struct Input {
    std::vector<Tarnvector> positions;
    std::vector<Tarnvector> directions;
    std::vector<Tarnvector> uncertainties;
    std::vector<std::string> names;
};

Input MakeInput(std::size_t n) {
    Input in;
    in.positions.reserve(n);
    in.directions.reserve(n);
    in.uncertainties.reserve(n);
    in.names.reserve(n);
    char name[32];
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(i);
        in.positions.push_back({0.5 * d, 0.25 * d, 1000.0 + d});
        in.directions.push_back({0.0, 0.0, 1.0});
        in.uncertainties.push_back({0.01, 0.01, 0.02});
        std::snprintf(name, sizeof name, "TARGET%07zu", i);
        in.names.emplace_back(name);
    }
    return in;
}

std::size_t Decoded(const tarnhostsim::HostSimulator& host, const char* type) {
    const tarnhostsim::Tally tally = host.Counts();
    const auto it = tally.received.find(type);
    return it == tally.received.end() ? 0 : it->second;
}

// Waits until the simulator has counted `target` frames of `type` in all.
bool WaitDecoded(const tarnhostsim::HostSimulator& host, const char* type, std::size_t target) {
    return host.WaitForReceived(type, target, 300s);
}

long MaxRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- the instrument through the SDK ----

class SdkSide {
public:
    explicit SdkSide(tarnhostsim::HostSimulator& host) : host_(host), instrument_(*new Messenger()) {
        const std::string socket = "127.0.0.1:" + std::to_string(host.Port());
        const char* argv[] = {"sdk_sender_throughput", "--tarn", socket.c_str()};
        instrument_.GetAutoSock()->ParseCommandLine(3, argv);
        if (!instrument_.Logon(212, "Orrin") || !KeepAlive()) {
            std::fprintf(stderr, "the instrument could not log on to the host simulator\n");
            std::exit(1);
        }
        instrument_.SetDistUnit(4);
    }

    // Lets the instrument handle the host's heartbeats that queued up during a long send.
    bool KeepAlive() {
        const Clock::time_point deadline = Clock::now() + 10s;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (instrument_.IsConnectedToTarn())
                return true;
        } while (Clock::now() < deadline);
        return false;
    }

    struct Times {
        double call;  // until the call returned
        double total; // until the host decoded the last frame
    };

    // The sender converts the lists in place and takes the names by value: they are handed
    // over, not copied.
    Times Send(Input&& input) {
        if (!KeepAlive()) {
            std::fprintf(stderr, "the host link went down\n");
            std::exit(1);
        }
        const std::size_t target = Decoded(host_, kPointType) + input.positions.size();
        const Clock::time_point start = Clock::now();
        instrument_.SendIJKUncertPointWithNamesArrayToTarn(input.positions, input.directions,
                                                           input.uncertainties, std::move(input.names), 0.5,
                                                           0.0, "Group", "Collection");
        const Clock::time_point returned = Clock::now();
        if (!WaitDecoded(host_, kPointType, target)) {
            std::fprintf(stderr, "the host did not decode every frame\n");
            std::exit(1);
        }
        const Clock::time_point end = Clock::now();
        return {std::chrono::duration<double>(returned - start).count(),
                std::chrono::duration<double>(end - start).count()};
    }

    // The cloud sender leaves the caller's points as they are.
    Times SendCloud(std::vector<Tarnvector>& points) {
        if (!KeepAlive()) {
            std::fprintf(stderr, "the host link went down\n");
            std::exit(1);
        }
        const std::size_t target = Decoded(host_, kCloudType) + 1;
        const Clock::time_point start = Clock::now();
        instrument_.SendPointCloudToTarn(points, "Cloud", "Collection");
        const Clock::time_point returned = Clock::now();
        if (!WaitDecoded(host_, kCloudType, target)) {
            std::fprintf(stderr, "the host did not count the cloud\n");
            std::exit(1);
        }
        const Clock::time_point end = Clock::now();
        return {std::chrono::duration<double>(returned - start).count(),
                std::chrono::duration<double>(end - start).count()};
    }

private:
    tarnhostsim::HostSimulator& host_;
    TarnInstrument instrument_;
};

// ---- the baseline: a bare socket writing frames encoded beforehand ----

class BareSocket {
public:
    explicit BareSocket(tarnhostsim::HostSimulator& host) : host_(host) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(host.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("baseline connect");
            std::exit(1);
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The host answers with link-alive and heartbeats: read and drop them.
        reader_ = std::thread([fd = fd_] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
        calder::HostFrame logon;
        calder::codec::EncodeLogon(212, "Baseline", logon);
        std::string bytes;
        calder::AppendFrame(logon, bytes);
        Write(bytes);
    }
    ~BareSocket() {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }

    // The frames the sender makes of `input` (lengths converted from millimetres), all marked as
    // one write; of the first kEncodedPoints points at most.
    static std::string Encode(const Input& input) {
        std::string bytes;
        const std::size_t n = std::min(input.positions.size(), kEncodedPoints);
        calder::HostFrame frame;
        TarnIPMeasurement packet;
        packet.collectionName = L"Collection";
        packet.groupName = L"Group";
        packet.probeRadius = 0.5 * kInchPerMm;
        auto* record = new TarnIPMeasDataUncertXYZ;
        packet.data.Add(record);
        for (std::size_t i = 0; i < n; ++i) {
            const Tarnvector& p = input.positions[i];
            const Tarnvector& d = input.directions[i];
            const Tarnvector& u = input.uncertainties[i];
            packet.targetName.assign(input.names[i].begin(), input.names[i].end());
            record->position = Vector(p.x * kInchPerMm, p.y * kInchPerMm, p.z * kInchPerMm);
            record->uncertainty = Vector(u.x * kInchPerMm, u.y * kInchPerMm, u.z * kInchPerMm);
            record->probingDirection.SetProbingDirection(Vector(d.x, d.y, d.z));
            calder::codec::EncodePacket(packet, frame);
            frame.set_writemarker(0x5eed);
            calder::AppendFrame(frame, bytes);
        }
        return bytes;
    }

    // The cloud frame the cloud sender makes of `points` (converted from millimetres).
    static std::string EncodeCloud(const std::vector<Tarnvector>& points) {
        calder::HostFrame frame;
        calder::TarnIPCloud& cloud = *frame.mutable_cloud();
        cloud.set_collectionname("Collection");
        cloud.set_name("Cloud");
        cloud.mutable_points()->Reserve(static_cast<int>(3 * points.size()));
        for (const Tarnvector& p : points) {
            cloud.add_points(p.x * kInchPerMm);
            cloud.add_points(p.y * kInchPerMm);
            cloud.add_points(p.z * kInchPerMm);
        }
        frame.set_writemarker(0x5eed);
        std::string bytes;
        calder::AppendFrame(frame, bytes);
        return bytes;
    }

    // Writes `bytes` until `frames` frames of `type` went out (the block again and again when it
    // holds fewer), and waits until the host has counted them.
    double Send(const std::string& bytes, std::size_t blockFrames, std::size_t frames, const char* type) {
        const std::size_t target = Decoded(host_, type) + frames;
        const Clock::time_point start = Clock::now();
        for (std::size_t sent = 0; sent < frames; sent += blockFrames)
            Write(bytes);
        if (!WaitDecoded(host_, type, target)) {
            std::fprintf(stderr, "the host did not decode every baseline frame\n");
            std::exit(1);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    void Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                std::perror("baseline send");
                std::exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    tarnhostsim::HostSimulator& host_;
    int fd_ = -1;
    std::thread reader_;
};

struct Figures {
    double rate = 0;     // points per second to the counting host
    double bareRate = 0; // the same from the bare loop
    double call = 0;     // seconds until the sender returned
    double heap = 0;     // peak heap bytes per point
    double rss = 0;      // RSS growth bytes per point
};

} // namespace

int main(int argc, char** argv) {
    TempEnvironment environment;
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Throughput and memory of the SDK's named-points and cloud senders against a "
        "counting host, beside a bare socket loop.");
    parser.addHelpOption();
    const QCommandLineOption sizesOption("sizes",
                                         "Batch sizes in points (default 1000,100000,1000000,10000000).",
                                         "N,N,...", "1000,100000,1000000,10000000");
    const QCommandLineOption repeatOption("repeat", "Timed runs per size up to 1,000,000 points (default 3).",
                                          "R", "3");
    parser.addOptions({sizesOption, repeatOption});
    parser.process(app);
    std::vector<std::size_t> sizes;
    for (const QString& item : parser.value(sizesOption).split(',')) {
        bool ok = false;
        const qulonglong n = item.toULongLong(&ok);
        if (!ok || n == 0) {
            std::fprintf(stderr, "--sizes: '%s' is not a number of points\n", qPrintable(item));
            return 2;
        }
        sizes.push_back(static_cast<std::size_t>(n));
    }
    bool repeatOk = false;
    const int repeat = parser.value(repeatOption).toInt(&repeatOk);
    if (!repeatOk || repeat < 1) {
        std::fprintf(stderr, "--repeat: '%s' is not a positive count\n",
                     qPrintable(parser.value(repeatOption)));
        return 2;
    }

    tarnhostsim::Options options;
    options.announce = false;
    options.journal = false;
    options.log = [](const std::string&) {};
    tarnhostsim::HostSimulator host(options);
    std::string error;
    if (!host.Start(&error)) {
        std::fprintf(stderr, "host simulator: %s\n", error.c_str());
        return 1;
    }

    SdkSide sdk(host);
    BareSocket bare(host);

    std::printf(
        "SDK senders -> in-process host simulator (journal off: counts only), loopback, millimetres\n");
    std::printf("time: from the call until the host counted the last frame; median of %d runs (ten times as "
                "many up to 10,000 points, one above 1,000,000)\n",
                repeat);
    std::printf(
        "bare: the same frames, encoded beforehand, written by a bare socket loop (above %zu points its "
        "block of frames again and again)\n",
        kEncodedPoints);
    std::printf(
        "call: time until the sender returned; heap: the sending thread's peak live bytes during one send, "
        "above the level at the call\n");
    std::printf("RSS+: growth of the process's peak resident size during that send (host included)\n\n");
    std::printf("%10s | %13s %13s %6s %8s %8s %8s | %13s %13s %6s %8s %8s\n", "points", "named pts/s",
                "bare pts/s", "ratio", "call s", "heap B/p", "RSS+ B/p", "cloud pts/s", "bare pts/s", "ratio",
                "heap B/p", "RSS+ B/p");

    bool goalMet = true;
    for (const std::size_t n : sizes) {
        const double points = static_cast<double>(n);
        const int runs = n <= 10000 ? repeat * 10 : n > 1000000 ? 1 : repeat;
        Figures named, cloud;
        {
            const Input input = MakeInput(n);
            // The first send of this size runs under the heap meter. The RSS high-water mark grows
            // only by what this send needs beyond the process's peak so far (a lower bound).
            Input metered = input;
            const long rssBefore = MaxRssKiB();
            heapmeter::Start();
            const SdkSide::Times first = sdk.Send(std::move(metered));
            named.heap = static_cast<double>(heapmeter::Stop()) / points;
            named.rss = static_cast<double>(MaxRssKiB() - rssBefore) * 1024.0 / points;

            const std::string frames = BareSocket::Encode(input);
            const std::size_t blockFrames = std::min(n, kEncodedPoints);
            // Above a million points the metered send is the timed one: one run of each.
            std::vector<double> sdkTimes, callTimes, bareTimes;
            if (runs == 1 && n > 1000000) {
                sdkTimes.push_back(first.total);
                callTimes.push_back(first.call);
            }
            for (int r = 0; r < runs; ++r) {
                if (!(runs == 1 && n > 1000000)) {
                    const SdkSide::Times times = sdk.Send(Input(input));
                    sdkTimes.push_back(times.total);
                    callTimes.push_back(times.call);
                }
                bareTimes.push_back(bare.Send(frames, blockFrames, n, kPointType));
            }
            named.rate = points / Median(sdkTimes);
            named.bareRate = points / Median(bareTimes);
            named.call = Median(callTimes);
        }
        {
            std::vector<Tarnvector> input(n);
            for (std::size_t i = 0; i < n; ++i) {
                const double d = static_cast<double>(i);
                input[i] = Tarnvector{0.5 * d, 0.25 * d, 1000.0 + d};
            }
            const long rssBefore = MaxRssKiB();
            heapmeter::Start();
            const SdkSide::Times first = sdk.SendCloud(input);
            cloud.heap = static_cast<double>(heapmeter::Stop()) / points;
            cloud.rss = static_cast<double>(MaxRssKiB() - rssBefore) * 1024.0 / points;
            const std::string frame = BareSocket::EncodeCloud(input);
            std::vector<double> sdkTimes, bareTimes;
            for (int r = 0; r < runs; ++r) {
                sdkTimes.push_back(r == 0 && n > 1000000 ? first.total : sdk.SendCloud(input).total);
                bareTimes.push_back(bare.Send(frame, 1, 1, kCloudType));
            }
            cloud.rate = points / Median(sdkTimes);
            cloud.bareRate = points / Median(bareTimes);
        }
        goalMet = goalMet && named.rate / named.bareRate >= 0.8;
        std::printf("%10zu | %13.0f %13.0f %6.2f %8.4f %8.1f %8.1f | %13.0f %13.0f %6.2f %8.1f %8.1f\n", n,
                    named.rate, named.bareRate, named.rate / named.bareRate, named.call, named.heap,
                    named.rss, cloud.rate, cloud.bareRate, cloud.rate / cloud.bareRate, cloud.heap,
                    cloud.rss);
        std::fflush(stdout);
    }
    std::printf("\ngoal (named points at least 0.8 of the bare loop's rate): %s\n",
                goalMet ? "met" : "NOT met");
    host.Stop();
    return 0;
}
