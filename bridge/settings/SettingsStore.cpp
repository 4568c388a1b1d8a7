/*
 * Reads and writes the two settings records as JSON through cereal. Each record is wrapped in a
 * field table that holds a reference to it, and ToJson, Load and Save pass that table under a root
 * member named after the file's stem. Save builds the whole text in memory first, so a
 * serialization failure never touches the file, and WriteWhole then puts it in a temporary file,
 * syncs it and renames it over the target. Failures are caught or checked and turned into false,
 * with an optional reason.
 */
#include "SettingsStore.h"

// cereal's JSON header first: it makes rapidjson's assertions throw, which is how a mistyped
// member becomes a failed read instead of an abort.
#include <cereal/archives/json.hpp>

#include "framework/AppData.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// With the default paths these stems, "OrrinServerSettings" and "TarnDataSettings", become the
// root member names.
constexpr const char* kServerFileName = "OrrinServerSettings.json";
constexpr const char* kDataFileName = "TarnDataSettings.json";

// A null `error` means the caller wants no reason, and the text is dropped.
void SetError(std::string* error, std::string text) {
    if (error != nullptr)
        *error = std::move(text);
}

// The persisted fields, in the order in which they are written and read. Reading assigns each
// field as soon as it has been read.
struct ServerFields {
    // A non-const reference, so the saving functions below copy their const record before wrapping
    // it.
    OrrinServerSettings& record;

    template <class Archive>
    void save(Archive& ar) const {
        ar(cereal::make_nvp("host_ip", record.host_ip), cereal::make_nvp("port", record.port),
           cereal::make_nvp("update_orrin_gui", record.update_orrin_gui));
    }

    template <class Archive>
    void load(Archive& ar) {
        ar(cereal::make_nvp("host_ip", record.host_ip));
        // Read wide, so that a value that does not fit a port fails the read rather than
        // quietly becoming another port.
        std::uint32_t port = 0;
        ar(cereal::make_nvp("port", port));
        // Example: 70000 throws here and Load returns false; host_ip has already been assigned and
        // keeps its new value, while port and update_orrin_gui keep the old ones.
        if (port > std::numeric_limits<std::uint16_t>::max())
            throw cereal::Exception("port " + std::to_string(port) + " is above 65535");
        record.port = static_cast<std::uint16_t>(port);
        ar(cereal::make_nvp("update_orrin_gui", record.update_orrin_gui));
    }
};

// One serialize serves both directions; orrin_project_name is absent because it is not persisted,
// and the order here is the order in the file.
struct DataFields {
    TarnDataSettings& record;

    template <class Archive>
    void serialize(Archive& ar) {
        ar(cereal::make_nvp("collection", record.collection), cereal::make_nvp("pt_group", record.pt_group),
           cereal::make_nvp("probe_label", record.probe_label),
           cereal::make_nvp("use_orrin_collection", record.use_orrin_collection),
           cereal::make_nvp("use_orrin_pt_group", record.use_orrin_pt_group),
           cereal::make_nvp("inc_pt_group", record.inc_pt_group),
           cereal::make_nvp("use_orrin_probe_label", record.use_orrin_probe_label),
           cereal::make_nvp("send_all", record.send_all), cereal::make_nvp("send_codes", record.send_codes),
           cereal::make_nvp("send_nuggets", record.send_nuggets),
           cereal::make_nvp("send_targets", record.send_targets),
           cereal::make_nvp("send_other", record.send_other),
           cereal::make_nvp("send_lumidot_as_cloud", record.send_lumidot_as_cloud),
           cereal::make_nvp("use_exclude_wildcards", record.use_exclude_wildcards),
           cereal::make_nvp("exclude_wildcards", record.exclude_wildcards));
    }
};

// Fields is only a reference wrapper, so taking it by value copies no record.
template <typename Fields>
std::string ToJson(Fields fields, const std::string& rootName) {
    std::ostringstream out;
    {
        // The archive completes the document when it is destroyed.
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp(rootName.c_str(), fields));
    }
    return out.str();
}

template <typename Fields>
bool Load(const fs::path& path, Fields fields, std::string* error) {
    std::error_code ec;
    // The error_code form turns a failure to check into "does not exist" instead of an exception.
    if (!fs::exists(path, ec)) {
        SetError(error, path.string() + " does not exist");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetError(error, "cannot open " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    // Parsing or reading a member may throw; every std::exception becomes false with the path and
    // its message.
    try {
        cereal::JSONInputArchive archive(in);
        // The root member is named after the file's stem, whatever the file is called.
        archive(cereal::make_nvp(path.stem().string().c_str(), fields));
        return true;
    } catch (const std::exception& e) {
        SetError(error, path.string() + ": " + e.what());
        return false;
    }
}

// Writes `bytes` to a temporary file beside `path` and renames it over `path` once it is
// complete and on disk.
bool WriteWhole(const fs::path& path, const std::string& bytes, std::string* error) {
    // A bare file name has no parent, so "." keeps the temporary file in the same folder as the
    // target and the rename stays within one file system.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::random_device entropy;
    // The process id and a random number keep concurrent writers apart, for example
    // ".TarnDataSettings.json.tmp-1234-" followed by the random value.
    const fs::path temporary = folder / ("." + path.filename().string() + ".tmp-" +
                                         std::to_string(::getpid()) + "-" + std::to_string(entropy()));
    // O_EXCL makes the open fail rather than reuse a file that already has this name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(error, "cannot write " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    // errno is saved first because close and unlink may overwrite it.
    const auto fail = [&](const char* what) {
        const int cause = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        SetError(error,
                 std::string("cannot write ") + path.string() + " (" + what + "): " + std::strerror(cause));
        return false;
    };
    std::size_t written = 0;
    // write may accept fewer bytes than asked, so the loop resumes at `written`; EINTR retries the
    // same chunk.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("write");
        }
        written += static_cast<std::size_t>(n);
    }
    // The contents reach the disk before the rename, so the new name never points at unsynced
    // data.
    if (::fsync(fd) != 0)
        return fail("sync");
    // Handled without `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        SetError(error, "cannot write " + path.string() + " (close): " + std::strerror(cause));
        return false;
    }
    // When the rename fails, the old file stays as it was and only the temporary file is removed.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        SetError(error, "cannot replace " + path.string() + ": " + std::strerror(cause));
        return false;
    }
    return true;
}

template <typename Fields>
bool Save(const fs::path& path, Fields fields, std::string* error) {
    std::string json;
    // Keeps Save from throwing: a cereal error becomes false before any file is created.
    try {
        json = ToJson(fields, path.stem().string());
    } catch (const std::exception& e) {
        SetError(error, path.string() + ": " + e.what());
        return false;
    }
    return WriteWhole(path, json, error);
}

} // namespace

// Discards the reason; callers still get the path.
fs::path GetSettingsFolder() {
    return GetSettingsFolder(nullptr);
}

fs::path GetSettingsFolder(std::string* error) {
    const fs::path folder = framework::CommonAppDataFolder() / "Nordvane" / "OrrinTarnInstrument";
    std::error_code ec;
    // Both branches only report: the path is returned either way, and a later open in it fails
    // with its own reason.
    fs::create_directories(folder, ec);
    if (ec) {
        SetError(error, "cannot create the settings folder " + folder.string() + ": " + ec.message());
    } else if (!fs::is_directory(folder, ec)) {
        SetError(error, "the settings folder " + folder.string() + " is not a folder");
    }
    return folder;
}

fs::path GetServerSettingsPath() {
    // The folder error is ignored here; a missing folder shows up as a failed load or save.
    return GetSettingsFolder() / kServerFileName;
}
fs::path GetDataSettingsPath() {
    return GetSettingsFolder() / kDataFileName;
}

bool LoadServerSettings(const fs::path& path, OrrinServerSettings& record, std::string* error) {
    return Load(path, ServerFields{record}, error);
}

bool LoadDataSettings(const fs::path& path, TarnDataSettings& record, std::string* error) {
    return Load(path, DataFields{record}, error);
}

bool SaveServerSettings(const fs::path& path, const OrrinServerSettings& record, std::string* error) {
    // The copy gives the field table the non-const record it refers to.
    OrrinServerSettings copy = record;
    return Save(path, ServerFields{copy}, error);
}

bool SaveDataSettings(const fs::path& path, const TarnDataSettings& record, std::string* error) {
    TarnDataSettings copy = record;
    return Save(path, DataFields{copy}, error);
}

// The same text that Save writes when `rootName` equals the file's stem.
std::string ServerSettingsJson(const OrrinServerSettings& record, const std::string& rootName) {
    OrrinServerSettings copy = record;
    return ToJson(ServerFields{copy}, rootName);
}

std::string DataSettingsJson(const TarnDataSettings& record, const std::string& rootName) {
    TarnDataSettings copy = record;
    return ToJson(DataFields{copy}, rootName);
}
