/*
 * Keeps every journal line in memory and, when a file is open, on disk, all under one mutex.
 * Writers take NextBatch and then Append; readers get Lines, or Entries, which are parsed lazily
 * and cached. WaitFor blocks on grown_ until new lines arrive, the deadline passes or Release is
 * called.
 */
#include "Journal.h"

#include "JournalFormat.h"

#include <cerrno>
#include <cstring>

namespace tarnhostsim {

Journal::~Journal() {
    CloseFile();
}

bool Journal::OpenFile(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = "cannot write the journal '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void Journal::CloseFile() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
}

std::uint64_t Journal::NextBatch() {
    std::lock_guard lock(mutex_);
    // Pre-increment makes the first batch 1, so 0 is never a batch number; HostSimulator relies on
    // this to treat 0 as no batch yet.
    return ++batches_;
}

void Journal::Append(QByteArray line) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), file_);
        std::fputc('\n', file_);
        // Flushing after each line keeps the file complete up to the most recent Append.
        std::fflush(file_);
    }
    lines_.push_back(std::move(line));
    grown_.notify_all();
}

void Journal::ParseNew() const {
    // entries_ stays a prefix of lines_, so only the lines added since the last call are parsed.
    while (entries_.size() < lines_.size())
        entries_.push_back(ParseJournalLine(lines_[entries_.size()]));
}

std::vector<QJsonObject> Journal::Entries() const {
    std::lock_guard lock(mutex_);
    ParseNew();
    return entries_;
}

std::vector<std::string> Journal::Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.reserve(lines_.size());
    for (const QByteArray& line : lines_)
        lines.push_back(line.toStdString());
    return lines;
}

bool Journal::WaitFor(const std::function<bool(const std::vector<QJsonObject>&)>& predicate,
                      std::chrono::steady_clock::time_point deadline) const {
    std::vector<QJsonObject> seen;
    std::unique_lock lock(mutex_);
    while (true) {
        ParseNew();
        // Only entries beyond those already seen are copied into `seen`.
        seen.insert(seen.end(), entries_.begin() + static_cast<std::ptrdiff_t>(seen.size()), entries_.end());
        lock.unlock();
        if (predicate(seen))
            return true;
        lock.lock();
        // Returns false on timeout, or once released with nothing new. If Release arrives while
        // unseen lines remain, the loop goes round once more so the predicate still sees them.
        if (!grown_.wait_until(lock, deadline, [&] { return released_ || lines_.size() != seen.size(); }) ||
            (released_ && lines_.size() == seen.size()))
            return false;
    }
}

void Journal::Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    grown_.notify_all();
}

} // namespace tarnhostsim
