/*
 * Sets up the process-wide asynchronous logger with one writer thread and a rotating file in the
 * given folder. When the file cannot be opened it falls back to a sink that discards records.
 * StopLogging ends it, and StartLogging must run before any record that should reach the file.
 */
#include "Logging.h"

#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace {

constexpr const char* kLoggerName = "OrrinTarnInstrument";

} // namespace

std::filesystem::path LogFilePath(const std::filesystem::path& folder) {
    return folder / "OrrinTarnInstrument.log";
}

bool StartLogging(const std::filesystem::path& folder, const std::string& version, std::string* error,
                  const LogOptions& options) {
    // One worker thread drains a queue of options.queueRecords entries, so records from all
    // threads reach the file in queue order.
    spdlog::init_thread_pool(options.queueRecords, 1);
    spdlog::sink_ptr sink;
    bool opened = true;
    try {
        // The final false appends to the existing file instead of rotating when the program
        // starts.
        sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            LogFilePath(folder).string(), options.maxFileBytes, options.maxFiles, false);
    } catch (const std::exception& e) {
        // Without a file the program still has its work to do; the caller tells the operator.
        if (error != nullptr)
            *error = e.what();
        sink = std::make_shared<spdlog::sinks::null_sink_mt>();
        opened = false;
    }
    sink->set_level(spdlog::level::debug);
    auto logger = std::make_shared<spdlog::async_logger>(kLoggerName, sink, spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    // The logger passes everything from trace up, and the sink's debug level decides what reaches
    // the file.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    spdlog::info("Starting OrrinTarnInstrument v.{}", version);
    return opened;
}

void StopLogging() {
    spdlog::info("Exiting OrrinTarnInstrument...");
    // shutdown flushes the queue and joins the writer thread.
    spdlog::shutdown();
}
