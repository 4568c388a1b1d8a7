// The SDK as a user gets it: installed into a prefix of its own, then an instrument program built
// outside this tree against that prefix alone, once through the CMake package and once through the
// pkg-config module, and run against the host simulator.

#include "ChildProcess.h"
#include "TestEnvironment.h"

#include "tarnhostsim/HostSimulator.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if !defined(ORRIN_TARN_BINARY_DIR) || !defined(ORRIN_TARN_SOURCE_DIR) || !defined(ORRIN_TARN_CMAKE) ||      \
    !defined(ORRIN_TARN_CXX) || !defined(ORRIN_TARN_LIBDIR) || !defined(ORRIN_TARN_SANITIZER_FLAGS) ||       \
    !defined(ORRIN_TARN_LAUNCHER)
#error "the build must name its folders, tools and sanitizer flags"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds and runs get long under the sanitizers and beside other tests.
constexpr auto kStepTime = 240s;

// Result of one child run. finished is false when the run did not end within kStepTime, and output
// is standard output followed by standard error.
struct Outcome {
    bool finished = false;
    int exitCode = -1;
    std::string output;
};

// exitCode is read even for a run that did not finish, so callers check finished first.
Outcome RunToEnd(const std::string& program, const QStringList& arguments,
                 const QProcessEnvironment& environment = {}) {
    testsupport::ChildProcess child(program, arguments, environment);
    Outcome outcome;
    outcome.finished = child.Finish(kStepTime);
    outcome.exitCode = child.ExitCode();
    outcome.output = child.Output() + child.Error();
    return outcome;
}

// This is a macro, not a function, so ASSERT_TRUE returns from the calling test. The do-while
// makes it a single statement, and binding to a reference evaluates the argument once.
#define ASSERT_SUCCEEDS(outcome)                                                                             \
    do {                                                                                                     \
        const Outcome& o = (outcome);                                                                        \
        ASSERT_TRUE(o.finished&& o.exitCode == 0) << o.output;                                               \
    } while (false)

// Splits on any run of whitespace and drops empty pieces. For example, " -fsanitize=address  -g"
// gives two arguments.
QStringList Split(const std::string& words) {
    return QString::fromStdString(words).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

class InstalledPackage : public ::testing::Test {
protected:
    // Each test installs only the sdk component into a prefix of its own under the environment's
    // root. It then starts a host simulator with its announcement and log silenced.
    void SetUp() override {
        prefix_ = env_.root() / "prefix";
        ASSERT_SUCCEEDS(
            RunToEnd(ORRIN_TARN_CMAKE, {"--install", ORRIN_TARN_BINARY_DIR, "--prefix",
                                        QString::fromStdString(prefix_.string()), "--component", "sdk"}));
        tarnhostsim::Options options;
        options.announce = false;
        options.log = [](const std::string&) {};
        host_ = std::make_unique<tarnhostsim::HostSimulator>(options);
        std::string error;
        ASSERT_TRUE(host_->Start(&error)) << error;
    }

    // The prefix's library folder, which holds the libraries, the pkgconfig folder and the CMake
    // package.
    fs::path LibDir() const { return prefix_ / ORRIN_TARN_LIBDIR; }

    // Runs the example program built outside the tree: it logs on and sends its point.
    void ExpectExampleLogsOn(const fs::path& program) {
        // --exit-after bounds the program's run if the test fails before it sends SIGTERM.
        testsupport::ChildProcess example(
            program.string(), {"--tarn", QString::fromStdString(host_->Address()), "--exit-after", "60"});
        ASSERT_TRUE(example.WaitForOutput("point sent", 60s)) << example.Output() << example.Error();
        ASSERT_TRUE(host_->WaitForReceived("TarnIPMeasurement", 1, 30s));
        const std::vector<QJsonObject> logons = host_->Received("Logon");
        // Exactly one Logon is expected, since each test gets a new host.
        ASSERT_EQ(logons.size(), 1u);
        EXPECT_EQ(logons[0].value("instrumentName").toString().toStdString(), "Minimal");
        EXPECT_EQ(host_->Received("TarnIPMeasurement")[0].value("targetName").toString().toStdString(), "P1");
        // The program must end on SIGTERM within the 30 s wait.
        example.Signal(SIGTERM);
        EXPECT_TRUE(example.Finish(30s));
    }

    testsupport::ScopedTestEnvironment env_;
    fs::path prefix_;
    std::unique_ptr<tarnhostsim::HostSimulator> host_;
};

TEST_F(InstalledPackage, InstallsTheLibrariesWithTheirSonamesAndTheHeaders) {
    // Each library must exist both under its plain name and as the .so.1 file its SONAME names.
    // For example, libCalderHostLink.so must carry SONAME libCalderHostLink.so.1.
    for (const std::string library :
         {"TarnInstrumentSDK64uvc19", "CalderDLL64uvc19", "CalderHostLink", "CalderHostLinkProto",
          "PlatformFramework", "PlatformFrameworkWidgets"}) {
        SCOPED_TRACE(library);
        const fs::path file = LibDir() / ("lib" + library + ".so");
        ASSERT_TRUE(fs::exists(file));
        const Outcome dump = RunToEnd("objdump", {"-p", QString::fromStdString(file.string())});
        ASSERT_SUCCEEDS(dump);
        // The spacing matches the way objdump -p lays out the SONAME entry of the dynamic section.
        EXPECT_NE(dump.output.find("SONAME               lib" + library + ".so.1\n"), std::string::npos)
            << dump.output;
        EXPECT_TRUE(fs::exists(LibDir() / ("lib" + library + ".so.1")));
    }
    const fs::path include = prefix_ / "include" / "TarnInstrumentSDK64uvc19";
    for (const char* header : {"TarnInstrument.h", "calder/CmdLineSocket.h", "framework/WinTypes.h"})
        EXPECT_TRUE(fs::exists(include / header)) << header;
    EXPECT_TRUE(
        fs::exists(LibDir() / "cmake" / "TarnInstrumentSDK64uvc19" / "TarnInstrumentSDK64uvc19Config.cmake"));
    EXPECT_FALSE(fs::exists(prefix_ / "bin")) << "the SDK's component installs no program";
}

TEST_F(InstalledPackage, AProgramOutsideTheTreeBuildsWithFindPackageAndLogsOn) {
    const fs::path build = env_.root() / "example-cmake";
    // The build uses the same compiler and sanitizer flags as the installed libraries, with the
    // prefix as the package search path. Turning the package registry off keeps registered
    // packages out of the search.
    QStringList configure{"-S",
                          ORRIN_TARN_SOURCE_DIR "/examples/minimal-instrument",
                          "-B",
                          QString::fromStdString(build.string()),
                          "-G",
                          "Ninja",
                          "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                          "-DCMAKE_CXX_COMPILER=" ORRIN_TARN_CXX,
                          "-DCMAKE_PREFIX_PATH=" + QString::fromStdString(prefix_.string()),
                          "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
                          "-DCMAKE_CXX_FLAGS=" ORRIN_TARN_SANITIZER_FLAGS,
                          "-DCMAKE_EXE_LINKER_FLAGS=" ORRIN_TARN_SANITIZER_FLAGS};
    // The launcher is passed only when the build named one, so an empty launcher is never set.
    if (std::string(ORRIN_TARN_LAUNCHER).size() > 0)
        configure << "-DCMAKE_CXX_COMPILER_LAUNCHER=" ORRIN_TARN_LAUNCHER;
    ASSERT_SUCCEEDS(RunToEnd(ORRIN_TARN_CMAKE, configure));
    ASSERT_SUCCEEDS(RunToEnd(ORRIN_TARN_CMAKE, {"--build", QString::fromStdString(build.string())}));
    ExpectExampleLogsOn(build / "minimal-instrument");
}

TEST_F(InstalledPackage, AProgramOutsideTheTreeBuildsWithPkgConfigAndLogsOn) {
    QProcessEnvironment environment;
    // Points pkg-config at the prefix's pkgconfig folder, where the SDK's module was installed.
    environment.insert("PKG_CONFIG_PATH", QString::fromStdString((LibDir() / "pkgconfig").string()));
    const Outcome flags =
        RunToEnd("pkg-config", {"--cflags", "--libs", "TarnInstrumentSDK64uvc19", "Qt6Widgets"}, environment);
    ASSERT_SUCCEEDS(flags);
    // The flags must mention the prefix, so the compile below uses the installed headers and
    // libraries.
    EXPECT_NE(flags.output.find(prefix_.string()), std::string::npos) << flags.output;

    const fs::path program = env_.root() / "example-pkg-config";
    // The rpath lets the program find the prefix's shared libraries when it runs.
    QStringList compile{"-std=c++20",
                        "-fPIC",
                        ORRIN_TARN_SOURCE_DIR "/examples/minimal-instrument/main.cpp",
                        "-o",
                        QString::fromStdString(program.string()),
                        "-Wl,-rpath," + QString::fromStdString(LibDir().string())};
    // pkg-config's output is split into separate arguments, because the compiler gets an argument
    // list and not a shell line.
    compile << Split(ORRIN_TARN_SANITIZER_FLAGS) << Split(flags.output);
    ASSERT_SUCCEEDS(RunToEnd(ORRIN_TARN_CXX, compile));
    ExpectExampleLogsOn(program);
}

} // namespace
