// Continuous-capture delivery through the client library, beside a bare gRPC stream of the same
// messages, in one run: epochs per second (the server as fast as the client takes them) and the
// delivery latency from the server's write to the slot call (p50, p99) at a paced rate below
// that, for epochs of 10 and of 10,000 points.
//
//   orrin-stream-bench [--seconds S] [--points N[,N...]]
//
// All paths run in this process over loopback: "library" is the simulator's capture service and
// OrrinService up to the epochCaptured slot (the whole path); "client" is a minimal server
// writing prepared events (after a hello) to OrrinService (the client library alone); "bare" is
// the same minimal server and a plain stub reading the events.

#include "OrrinCapture.grpc.pb.h"
#include "OrrinService.h"
#include "orrinsim/Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Compares three ways of delivering continuous-capture epochs over loopback: the simulator into
// OrrinService, a minimal gRPC server into OrrinService, and that server into a plain stub. For
// each epoch size main builds four epochs, runs every path unpaced (rate 0, the server writing as
// fast as the reader takes them) to count epochs per second, then paced at a rate derived from the
// slowest path to time delivery. Timeline collects send and receive times under one mutex and
// pairs them by order; BareServer cycles prepared events on one Subscribe stream, and BareListener
// binds it to a free port. Counts are taken over a window after a 300 ms warm-up, and latencies
// skip the first five epochs. Results print as one row per path, followed by ratios against the
// bare path.
struct Result {
    double epochsPerSecond = 0.0;
    double p50Ms = 0.0;
    double p99Ms = 0.0;
    std::size_t samples = 0;
};

// Epochs shaped like the simulator's: three camera stations, one tracked object, and one
// triangulation cloud of `points` targets with covariances.
std::vector<lyraproto::TriggerEpoch> MakeEpochs(std::size_t points, int count) {
    // Epoch ids run from 1 to count, and x depends on n, so the epochs differ from each other.
    std::vector<lyraproto::TriggerEpoch> epochs;
    for (int n = 1; n <= count; ++n) {
        lyraproto::TriggerEpoch e;
        e.set_label("TriangulationEpoch");
        e.set_epoch_id(static_cast<std::uint64_t>(n));
        e.set_sob_found(true);
        for (int c = 1; c <= 3; ++c) {
            auto* camera = e.add_camera();
            camera->set_label("Camera" + std::to_string(c));
            auto* station = camera->add_station();
            // Index i%5 == 0 is 0, 5, 10 and 15, the diagonal of a 4x4, which gets 1.0; the other
            // entries get small camera-dependent values.
            for (int i = 0; i < 16; ++i)
                station->add_transform(i % 5 == 0 ? 1.0 : 0.001 * (i + c));
        }
        auto* tracked = e.add_object_tracking();
        tracked->set_name("Fixture");
        tracked->mutable_transformation()->set_valid(true);
        for (int i = 0; i < 16; ++i)
            tracked->mutable_transformation()->add_matrix(i % 5 == 0 ? 1.0 : 0.0);
        auto* cloud = e.add_cloud();
        cloud->set_label("Triangulation");
        cloud->set_cloud_type(lyraproto::Cloud::TRIANGULATION);
        for (std::size_t i = 0; i < points; ++i) {
            auto* p = cloud->add_point();
            // Every third point is a code: i = 0 gives CODE1, i = 1 gives TARGET2.
            p->set_label((i % 3 == 0 ? "CODE" : "TARGET") + std::to_string(i + 1));
            p->set_x(1000.0 * std::sin(0.001 * static_cast<double>(i) + n));
            p->set_y(600.0 * std::cos(0.002 * static_cast<double>(i)));
            p->set_z(0.1 * static_cast<double>(i % 300));
            p->set_rays(static_cast<int>(3 + i % 10));
            // k%4 == 0 picks 0, 4 and 8, the diagonal of a 3x3 covariance.
            for (int k = 0; k < 9; ++k)
                p->add_covariance(k % 4 == 0 ? 1.2e-4 : 1.0e-6);
        }
        epochs.push_back(std::move(e));
    }
    return epochs;
}

double Percentile(std::vector<double> values, double q) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Send and receive times of one run, matched by order (one subscriber, an ordered stream).
struct Timeline {
    // Guards both vectors, which the sender's and the receiver's threads fill at once.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> sent;
    std::vector<Clock::time_point> received;

    void Sent() {
        std::lock_guard lock(mutex);
        sent.push_back(Clock::now());
    }
    // The time is taken before the lock, so waiting for the mutex is not counted in the latency.
    void Received() {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        received.push_back(now);
        changed.notify_all();
    }
    std::size_t ReceivedCount() {
        std::lock_guard lock(mutex);
        return received.size();
    }
    // Latencies of the epochs after the first `skip` (warm-up).
    std::vector<double> LatenciesMs(std::size_t skip) {
        std::lock_guard lock(mutex);
        std::vector<double> out;
        // Pairs the i-th send with the i-th receive over the shorter list; when skip reaches n the
        // result is empty.
        const std::size_t n = std::min(sent.size(), received.size());
        for (std::size_t i = skip; i < n; ++i)
            out.push_back(std::chrono::duration<double, std::milli>(received[i] - sent[i]).count());
        return out;
    }
};

// Throughput is epochs counted over the window's seconds, e.g. 300 epochs in 1.5 s give 200.
// Without latency the percentiles and sample count stay 0.
Result Summarize(Timeline& timeline, std::chrono::duration<double> window, std::size_t counted,
                 bool latency) {
    Result r;
    r.epochsPerSecond = static_cast<double>(counted) / window.count();
    if (latency) {
        const auto values = timeline.LatenciesMs(5);
        r.samples = values.size();
        r.p50Ms = Percentile(values, 0.50);
        r.p99Ms = Percentile(values, 0.99);
    }
    return r;
}

// --- the minimal server -------------------------------------------------------------------------

class BareServer final : public orrinclient::Capture::Service {
public:
    // Wraps each epoch in a CaptureEvent once here, so Subscribe only writes. epochs must not be
    // empty, as Subscribe indexes it by i modulo its size.
    BareServer(const std::vector<lyraproto::TriggerEpoch>& epochs, double rateHz, Timeline* timeline,
               bool greet)
        : rateHz_(rateHz), timeline_(timeline), greet_(greet) {
        for (const auto& e : epochs) {
            orrinclient::CaptureEvent event;
            *event.mutable_epoch() = e;
            events_.push_back(std::move(event));
        }
    }
    void Finish() { done_ = true; }

    grpc::Status Subscribe(grpc::ServerContext* context, const orrinclient::SubscribeRequest*,
                           grpc::ServerWriter<orrinclient::CaptureEvent>* writer) override {
        if (greet_) { // OrrinService counts a stream as connected once greeted
            orrinclient::CaptureEvent hello;
            hello.mutable_hello()->set_server_name("bare");
            // A failed write means the client has gone, so the stream ends with OK.
            if (!writer->Write(hello))
                return grpc::Status::OK;
        }
        {
            std::unique_lock lock(mutex_);
            // Blocks until StartContinuous or Start, StopContinuous, or cancellation by the
            // client; RunBare calls Start before listening, so there it passes at once.
            changed_.wait(lock, [&] { return started_ || done_ || context->IsCancelled(); });
        }
        // One period per epoch, e.g. 5 ms at 200 Hz; a rate of 0 writes unpaced.
        const auto period =
            rateHz_ > 0.0
                ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rateHz_))
                : Clock::duration::zero();
        auto next = Clock::now();
        for (std::size_t i = 0; !done_ && !context->IsCancelled(); ++i) {
            if (rateHz_ > 0.0) {
                std::this_thread::sleep_until(next);
                // When a write overruns its slot the schedule restarts from now instead of sending
                // a burst to catch up.
                next = std::max(next + period, Clock::now());
            }
            // The send time is recorded before Write, so latency includes the write itself.
            if (timeline_)
                timeline_->Sent();
            // Cycles through the prepared events: with four, indices 0, 1, 2, 3, 0 and so on; the
            // loop ends on a failed write.
            if (!writer->Write(events_[i % events_.size()]))
                break;
        }
        return grpc::Status::OK;
    }
    grpc::Status StartContinuous(grpc::ServerContext*, const google::protobuf::Empty*,
                                 orrinclient::ContinuousReply* reply) override {
        Start();
        reply->set_value(true);
        return grpc::Status::OK;
    }
    grpc::Status StopContinuous(grpc::ServerContext*, const google::protobuf::Empty*,
                                orrinclient::ContinuousReply* reply) override {
        done_ = true;
        changed_.notify_all();
        reply->set_value(true);
        return grpc::Status::OK;
    }
    void Start() {
        std::lock_guard lock(mutex_);
        started_ = true;
        changed_.notify_all();
    }

private:
    std::vector<orrinclient::CaptureEvent> events_;
    double rateHz_;
    Timeline* timeline_;
    bool greet_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::atomic<bool> done_{false};
};

struct BareListener {
    // Port 0 lets gRPC pick a free loopback port and store it in port once the server starts;
    // throws if the server does not start.
    explicit BareListener(BareServer& service) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&service);
        server = builder.BuildAndStart();
        if (!server)
            throw std::runtime_error("bare server did not start");
    }
    // Shuts down with a one-second deadline, after which gRPC cancels calls still running; the
    // service must outlive this listener, which RunClient and RunBare ensure by declaring it
    // first.
    ~BareListener() { server->Shutdown(std::chrono::system_clock::now() + 1s); }
    int port = 0;
    std::unique_ptr<grpc::Server> server;
};

// --- OrrinService as the reader -----------------------------------------------------------------

// Starts continuous capture at `port` and counts what reaches the epochCaptured slot.
Result ReadWithService(unsigned short port, Timeline& timeline, bool latency,
                       std::chrono::duration<double> window, bool waitForStop) {
    lyra::OrrinService service;
    // Incremented by the slot on the client's thread and read by this one.
    std::atomic<std::size_t> count{0};
    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool connected = false, stopped = false;
    // Declared after the service, these scoped connections are destroyed first, so no slot
    // outlives the objects it refers to.
    boost::signals2::scoped_connection c1 =
        service.connectionStatusService()->connectionChanged.connect([&](bool up) {
            std::lock_guard lock(stopMutex);
            connected = up;
            stopChanged.notify_all();
        });
    boost::signals2::scoped_connection c2 =
        service.dataCaptureService()->epochCaptured.connect([&](const lyraproto::TriggerEpoch* e) {
            // An epoch without a cloud is treated as a failure and thrown from the slot.
            if (e->cloud_size() == 0)
                throw std::logic_error("empty epoch");
            if (latency)
                timeline.Received();
            ++count;
        });
    boost::signals2::scoped_connection c3 = service.dataCaptureService()->continuousStopped.connect([&] {
        std::lock_guard lock(stopMutex);
        stopped = true;
        stopChanged.notify_all();
    });
    service.start("127.0.0.1", port);
    {
        std::unique_lock lock(stopMutex);
        // Waits up to 10 s for the service to report itself connected, which against BareServer
        // needs the hello.
        if (!stopChanged.wait_for(lock, 10s, [&] { return connected; }))
            throw std::runtime_error("the client did not connect");
    }
    if (!service.dataCaptureService()->startContinuous())
        throw std::runtime_error("continuous capture did not start");
    // Epochs delivered during the warm-up are not counted.
    std::this_thread::sleep_for(300ms); // warm-up
    const std::size_t before = count.load();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(window);
    const std::size_t after = count.load();
    // The window's end is taken after reading the count, so the elapsed time covers every epoch
    // counted.
    const auto t1 = Clock::now();
    service.dataCaptureService()->stopContinuous();
    // Only the simulator's path waits, up to 30 s, for continuousStopped; the outcome of the wait
    // is not checked.
    if (waitForStop) {
        std::unique_lock lock(stopMutex);
        stopChanged.wait_for(lock, 30s, [&] { return stopped; });
    }
    service.stop();
    // Summarized after the service stops, so no receive time is added while the latencies are
    // read.
    return Summarize(timeline, t1 - t0, after - before, latency);
}

// The simulator and the client library: the whole path.
Result RunLibrary(const std::vector<lyraproto::TriggerEpoch>& epochs, double rateHz,
                  std::chrono::duration<double> window) {
    Timeline timeline;
    orrinsim::Options options;
    options.epochs = epochs;
    options.rateHz = rateHz;
    options.log = [](const std::string&) {};
    // Send times are recorded only on paced runs, from the simulator's write hook.
    const bool latency = rateHz > 0.0;
    if (latency)
        options.onEpochWrite = [&](const lyraproto::TriggerEpoch&) { timeline.Sent(); };
    orrinsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error))
        throw std::runtime_error(error);
    const Result result =
        ReadWithService(static_cast<unsigned short>(sim.Port()), timeline, latency, window, true);
    sim.Stop();
    return result;
}

// The minimal server and the client library: the library alone.
Result RunClient(const std::vector<lyraproto::TriggerEpoch>& epochs, double rateHz,
                 std::chrono::duration<double> window) {
    Timeline timeline;
    const bool latency = rateHz > 0.0;
    // Greets so that OrrinService counts the stream as connected; its StartContinuous call then
    // releases Subscribe. Unpaced runs pass no timeline, so no send times are kept.
    BareServer service(epochs, rateHz, latency ? &timeline : nullptr, true);
    BareListener listener(service);
    return ReadWithService(static_cast<unsigned short>(listener.port), timeline, latency, window, false);
}

// The minimal server and a plain stub.
Result RunBare(const std::vector<lyraproto::TriggerEpoch>& epochs, double rateHz,
               std::chrono::duration<double> window) {
    Timeline timeline;
    const bool latency = rateHz > 0.0;
    // No hello, so the stub's first event is already an epoch; Start is called before listening,
    // so Subscribe never waits.
    BareServer service(epochs, rateHz, latency ? &timeline : nullptr, false);
    service.Start();
    BareListener listener(service);

    grpc::ChannelArguments args;
    // Raises the channel's receive limit to 256 MiB (256 << 20 bytes), above gRPC's 4 MB default,
    // so large epochs are not rejected.
    args.SetMaxReceiveMessageSize(256 << 20);
    auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(listener.port),
                                             grpc::InsecureChannelCredentials(), args);
    auto stub = orrinclient::Capture::NewStub(channel);
    grpc::ClientContext context;
    std::atomic<std::size_t> count{0};
    // The reader thread only sets this flag; the throw happens on this thread after join, since a
    // throw inside the thread would end the process.
    std::atomic<bool> empty{false};
    std::thread reader([&] {
        auto stream = stub->Subscribe(&context, orrinclient::SubscribeRequest());
        orrinclient::CaptureEvent event;
        while (stream->Read(&event)) {
            if (event.epoch().cloud_size() == 0)
                empty = true;
            if (latency)
                timeline.Received();
            ++count;
        }
        stream->Finish();
    });
    std::this_thread::sleep_for(300ms);
    const std::size_t before = count.load();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(window);
    const std::size_t after = count.load();
    const auto t1 = Clock::now();
    // Finish stops the server's loop and TryCancel ends the reader's blocking Read, so join
    // returns.
    service.Finish();
    context.TryCancel();
    reader.join();
    if (empty)
        throw std::logic_error("empty epoch");
    return Summarize(timeline, t1 - t0, after - before, latency);
}

// One row per path: unpaced epochs per second beside the paced rate and that run's p50, p99 and
// sample count.
void Print(const char* path, std::size_t points, const Result& thr, const Result& lat, double rate) {
    std::printf("%8zu  %-8s  %10.1f  %8.0f  %8.3f  %8.3f  %8zu\n", points, path, thr.epochsPerSecond, rate,
                lat.p50Ms, lat.p99Ms, lat.samples);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Continuous-capture delivery through the client library beside a bare "
                                     "gRPC stream: throughput, then p50/p99 latency at a paced rate.");
    parser.addHelpOption();
    const QCommandLineOption secondsOption("seconds", "Length of each throughput run (default 1.5).", "S",
                                           "1.5");
    const QCommandLineOption pointsOption("points", "Points per epoch, one round each (default 10,10000).",
                                          "N,N,...", "10,10000");
    parser.addOptions({secondsOption, pointsOption});
    parser.process(app);
    bool ok = false;
    const double seconds = parser.value(secondsOption).toDouble(&ok);
    // The time must be positive, since every throughput is divided by it.
    if (!ok || seconds <= 0) {
        std::cerr << "--seconds: '" << qPrintable(parser.value(secondsOption))
                  << "' is not a positive time\n";
        return 2;
    }
    std::vector<std::size_t> sizes;
    // Any empty, zero or non-numeric item ends the program with status 2.
    for (const QString& item : parser.value(pointsOption).split(',')) {
        const qulonglong n = item.toULongLong(&ok);
        if (!ok || n == 0) {
            std::cerr << "--points: '" << qPrintable(item) << "' is not a number of points\n";
            return 2;
        }
        sizes.push_back(static_cast<std::size_t>(n));
    }
    const std::chrono::duration<double> window(seconds);
    std::printf("%8s  %-8s  %10s  %8s  %8s  %8s  %8s\n", "points", "path", "epochs/s", "paced Hz", "p50 ms",
                "p99 ms", "samples");
    std::vector<std::string> ratios;
    for (std::size_t points : sizes) {
        const auto epochs = MakeEpochs(points, 4);
        // Bytes per epoch come from the first epoch; the four differ only in values, not in size.
        const auto bytes = epochs.front().ByteSizeLong();
        const Result libThr = RunLibrary(epochs, 0.0, window);
        const Result clientThr = RunClient(epochs, 0.0, window);
        const Result bareThr = RunBare(epochs, 0.0, window);
        // Latency at a quarter of the slowest path's throughput, so that no queue builds up, with
        // enough epochs for a p99 at slow rates, within a few seconds.
        const double slowest =
            std::min({libThr.epochsPerSecond, clientThr.epochsPerSecond, bareThr.epochsPerSecond});
        // A quarter of the slowest throughput, kept within 2 to 500 Hz: slowest 800 gives 200 Hz,
        // slowest 4 gives 2 Hz, slowest 10000 gives 500 Hz.
        const double rate = std::clamp(slowest / 4.0, 2.0, 500.0);
        // Long enough for about 200 epochs but at most 4 s: at 200 Hz max(1.5, 1) gives 1.5 s; at
        // 2 Hz 100 s is cut to 4 s, about 8 epochs.
        const std::chrono::duration<double> latencyWindow(std::min(std::max(seconds, 200.0 / rate), 4.0));
        const Result libLat = RunLibrary(epochs, rate, latencyWindow);
        const Result clientLat = RunClient(epochs, rate, latencyWindow);
        const Result bareLat = RunBare(epochs, rate, latencyWindow);
        Print("library", points, libThr, libLat, rate);
        Print("client", points, clientThr, clientLat, rate);
        Print("bare", points, bareThr, bareLat, rate);
        // A ratio against a bare value of 0 prints as 0 instead of dividing by zero.
        const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
        // Only the library and client paths are compared, each against bare.
        for (const auto& [name, thr, lat] :
             {std::tuple{"library", libThr, libLat}, std::tuple{"client", clientThr, clientLat}}) {
            // Lines longer than the buffer are cut by snprintf.
            char line[256];
            std::snprintf(line, sizeof line,
                          "%zu points (%zu bytes/epoch): %s/bare  throughput %.2f  p50 %.2f  p99 %.2f",
                          points, bytes, name, ratio(thr.epochsPerSecond, bareThr.epochsPerSecond),
                          ratio(lat.p50Ms, bareLat.p50Ms), ratio(lat.p99Ms, bareLat.p99Ms));
            ratios.push_back(line);
        }
    }
    // The ratios print after every size's rows, as one block.
    std::printf("\n");
    for (const auto& r : ratios)
        std::printf("%s\n", r.c_str());
    return 0;
}
