// The settings files' reader on arbitrary file contents: never throws or crashes, and whatever it
// read completely is written and read back unchanged.

#include "SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Built once on the first call and kept for the whole process, so every input overwrites the same
// two files in one mkdtemp folder instead of making a folder per run.
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/settings-fuzz-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Both files get the same bytes; the first letter of the name decides which reader and writer
    // run on them.
    for (const char* name : {"TarnDataSettings.json", "OrrinServerSettings.json"}) {
        const auto path = Folder() / name;
        {
            // The inner block closes the stream, so the bytes are on disk before the reader opens
            // the path.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        if (name[0] == 'T') {
            TarnDataSettings record;
            if (LoadDataSettings(path, record)) {
                TarnDataSettings again;
                // Starts from a value the reader must overwrite; a load that left the field alone
                // would show up as a mismatch unless the file held that same value.
                again.collection = "different";
                if (!SaveDataSettings(path, record) || !LoadDataSettings(path, again) || !(again == record))
                    std::abort();
            }
        } else {
            OrrinServerSettings record;
            if (LoadServerSettings(path, record)) {
                OrrinServerSettings again;
                // Same purpose as the collection above: a port the reload must replace, or the
                // comparison fails.
                again.port = 1;
                if (!SaveServerSettings(path, record) || !LoadServerSettings(path, again) ||
                    !(again == record))
                    std::abort();
            }
        }
    }
    return 0;
}
