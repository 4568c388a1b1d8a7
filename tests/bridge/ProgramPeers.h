#pragma once
// The programs a bridge test runs as child processes: the two simulator programs on free loopback
// ports and orrin-tarn against them, and what their output and the host's journal say.

#include "ChildProcess.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bridgetest {

struct Peer {
    std::unique_ptr<testsupport::ChildProcess> process;
    std::string address; // "127.0.0.1:PORT", empty when the program did not start
};

// tarn-host-sim journaling into `journal`; orrin-sim with `arguments` added, on `port` (0: a
// free one; a port given again serves where a killed simulator served).
Peer StartHostProgram(const std::filesystem::path& journal);
Peer StartOrrinProgram(const QStringList& arguments = {}, unsigned port = 0);

// orrin-tarn against the two, with `command` after the options; `inChild` and `environment` as
// for ChildProcess.
std::unique_ptr<testsupport::ChildProcess> StartBridge(const std::string& tarn, const std::string& orrin,
                                                       const QStringList& command,
                                                       std::function<void()> inChild = {},
                                                       const QProcessEnvironment& environment = {});

// Waits until the host has seen the bridge's link end: the host decodes on its own thread, and
// only then is every frame written before it in the journal. False when that takes `timeout`.
bool WaitForHostToReadAll(const Peer& host, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The number of one "key: value" line of orrin-tarn's summary; ~0 when it is not there.
std::uint64_t SummaryValue(const std::string& output, const std::string& key);

// The epoch_id of each epoch in a file written by orrin-tarn --record, in order.
std::vector<std::uint64_t> RecordedEpochIds(const std::filesystem::path& file);

// Writes one epoch of `points` named points in the form orrin-sim --epochs serves: large enough
// that a host which stops reading has its socket buffers full within an epoch or a few. False when
// it cannot be written.
bool WriteLargeEpochs(const std::filesystem::path& file, int points);

// The frames the host received, in order, and how many are of one type.
std::vector<QJsonObject> ReceivedFrames(const std::filesystem::path& journal);
std::size_t CountOf(const std::vector<QJsonObject>& frames, const std::string& type);

} // namespace bridgetest
