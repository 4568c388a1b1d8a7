#pragma once
// The journal's storage: every journaled frame as its JSON line, in order, with the journal file
// beside it, the lines read back as objects when asked for (once each), and the waits on them. A
// wait is woken by each new line and hands its predicate the entries so far; it copies only what
// is new since it last looked, never the whole journal again.

#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tarnhostsim {

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Truncates and opens the journal file; false with the reason.
    bool OpenFile(const std::string& path, std::string& error);
    void CloseFile();

    // The batch number of a new write (one counter for both directions).
    std::uint64_t NextBatch();
    // Appends a line: to the file (flushed) and to memory, and wakes the waits.
    void Append(QByteArray line);

    std::vector<QJsonObject> Entries() const;
    std::vector<std::string> Lines() const;

    // Waits until `predicate` holds for the entries so far (checked now and after every new
    // entry), at most until `deadline` or until Release. The predicate runs without the journal's
    // lock, so it may call back into the simulator.
    bool WaitFor(const std::function<bool(const std::vector<QJsonObject>&)>& predicate,
                 std::chrono::steady_clock::time_point deadline) const;
    // Ends every wait (the simulator is stopping).
    void Release();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable grown_;
    // Under mutex_: the lines, and a prefix of them read back.
    void ParseNew() const;
    std::vector<QByteArray> lines_;
    mutable std::vector<QJsonObject> entries_;
    std::uint64_t batches_ = 0;
    bool released_ = false;
    std::FILE* file_ = nullptr;
};

} // namespace tarnhostsim
