// The settings store: the exact bytes written, the field-by-field read of both files as a table of
// file contents, and writes that fail without leaving a half-written file.

#include "SettingsStore.h"
#include "FileBytes.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The exact bytes a default data record is saved as: four-space indents, the record under a root
// member named after the file, flags as true or false, and no newline after the final brace.
const char* const kDefaultDataFile = R"({
    "TarnDataSettings": {
        "collection": "",
        "pt_group": "Main",
        "probe_label": "1",
        "use_orrin_collection": true,
        "use_orrin_pt_group": true,
        "inc_pt_group": true,
        "use_orrin_probe_label": true,
        "send_all": true,
        "send_codes": true,
        "send_nuggets": false,
        "send_targets": true,
        "send_other": true,
        "send_lumidot_as_cloud": true,
        "use_exclude_wildcards": true,
        "exclude_wildcards": ""
    }
})";

// The server file's default bytes; these three values are also what a fresh OrrinServerSettings
// holds, as the read tests below expect for fields never reached.
const char* const kDefaultServerFile = R"({
    "OrrinServerSettings": {
        "host_ip": "127.0.0.1",
        "port": 50051,
        "update_orrin_gui": true
    }
})";

class SettingsStoreTest : public ::testing::Test {
protected:
    // The store's folder under the application-data folder that env provides; the tests compare
    // the paths the store returns against it.
    fs::path Folder() const { return env.appData() / "Nordvane" / "OrrinTarnInstrument"; }
    testsupport::ScopedTestEnvironment env;
};

TEST_F(SettingsStoreTest, FolderAndFilesLieUnderTheApplicationDataFolder) {
    // The folder does not exist before the first call, and GetSettingsFolder creates it.
    EXPECT_FALSE(fs::exists(Folder()));
    std::string error;
    EXPECT_EQ(GetSettingsFolder(&error), Folder());
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(fs::is_directory(Folder()));
    EXPECT_EQ(GetDataSettingsPath(), Folder() / "TarnDataSettings.json");
    EXPECT_EQ(GetServerSettingsPath(), Folder() / "OrrinServerSettings.json");
}

TEST_F(SettingsStoreTest, AFolderThatCannotBeCreatedIsReportedNotThrown) {
    // A file where a folder should be: no permission setting can make this work, not even for root.
    WriteBytes(env.appData() / "Nordvane", "not a folder");
    std::string error;
    EXPECT_EQ(GetSettingsFolder(&error), Folder());
    EXPECT_NE(error.find("cannot create the settings folder"), std::string::npos) << error;
    EXPECT_FALSE(SaveDataSettings(GetDataSettingsPath(), TarnDataSettings{}, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

TEST_F(SettingsStoreTest, WritesTheDefaultsByteForByte) {
    GetSettingsFolder();
    ASSERT_TRUE(SaveDataSettings(GetDataSettingsPath(), TarnDataSettings{}));
    ASSERT_TRUE(SaveServerSettings(GetServerSettingsPath(), OrrinServerSettings{}));
    EXPECT_EQ(ReadBytes(GetDataSettingsPath()), kDefaultDataFile);
    EXPECT_EQ(ReadBytes(GetServerSettingsPath()), kDefaultServerFile);
    // Only the finished file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 2);
}

TEST_F(SettingsStoreTest, TheRootMemberFollowsTheFileName) {
    GetSettingsFolder();
    const fs::path other = Folder() / "Copy.json";
    OrrinServerSettings server;
    server.host_ip = "10.1.2.3";
    ASSERT_TRUE(SaveServerSettings(other, server));
    // The root member is the file name without its extension, "Copy" here, not
    // "OrrinServerSettings". The first 20 bytes cover the brace, the root line and the indent of
    // the first member.
    EXPECT_EQ(ReadBytes(other).substr(0, 20), "{\n    \"Copy\": {\n    ");
    OrrinServerSettings read;
    // A value set beforehand shows that the load really wrote host_ip, and so that it accepts a
    // root member named after this file.
    read.host_ip = "unset";
    ASSERT_TRUE(LoadServerSettings(other, read));
    EXPECT_EQ(read.host_ip, "10.1.2.3");
}

TEST_F(SettingsStoreTest, TextsAreWrittenAsUtf8AndReadBack) {
    GetSettingsFolder();
    TarnDataSettings written;
    // A text with non-ASCII bytes, a quote and a backslash, plus a tab in pt_group, exercise
    // escaping.
    written.collection = "Fl\xc3\xbc"
                         "gel \"A\"\\7";
    written.pt_group = "Gruppe\t1";
    written.exclude_wildcards = "A*, _*";
    written.orrin_project_name = "never persisted";
    written.send_nuggets = true;
    written.use_orrin_pt_group = false;
    ASSERT_TRUE(SaveDataSettings(GetDataSettingsPath(), written));
    // In the file the quotes and the backslash appear escaped, while the non-ASCII bytes stay as
    // they are.
    EXPECT_NE(ReadBytes(GetDataSettingsPath()).find("\"Fl\xc3\xbcgel \\\"A\\\"\\\\7\""), std::string::npos);
    TarnDataSettings read;
    ASSERT_TRUE(LoadDataSettings(GetDataSettingsPath(), read));
    // orrin_project_name is not saved, so the record read back keeps its empty default, and the
    // comparison needs the written one cleared too.
    written.orrin_project_name.clear();
    EXPECT_EQ(read, written);
}

// What a data file holds -> whether the read succeeds and what the record holds afterwards. The
// record starts with "before" in the three texts, so that what was not read shows.
struct DataCase {
    const char* name;
    std::string file;
    bool ok;
    TarnDataSettings expected;
};

TarnDataSettings Before() {
    TarnDataSettings s;
    s.collection = s.pt_group = s.probe_label = "before";
    return s;
}

std::string DataFile(const std::string& members, const std::string& root = "TarnDataSettings") {
    // Builds a one-line file whose root object holds the members under root; DataFile("\"a\": 1")
    // gives {"TarnDataSettings": {"a": 1}}.
    return "{\"" + root + "\": {" + members + "}}";
}

// Every value here differs from the defaults and from Before, so each field that is read shows in
// the record. The order is the reading order ReadUpTo relies on.
const std::string kAllMembers =
    R"("collection": "C", "pt_group": "G", "probe_label": "P", "use_orrin_collection": false,
       "use_orrin_pt_group": false, "inc_pt_group": false, "use_orrin_probe_label": false, "send_all": false,
       "send_codes": false, "send_nuggets": true, "send_targets": false, "send_other": false,
       "send_lumidot_as_cloud": false, "use_exclude_wildcards": false, "exclude_wildcards": "X*")";

TarnDataSettings AllRead() {
    TarnDataSettings s;
    s.collection = "C";
    s.pt_group = "G";
    s.probe_label = "P";
    s.use_orrin_collection = s.use_orrin_pt_group = s.inc_pt_group = s.use_orrin_probe_label = false;
    s.send_all = s.send_codes = s.send_targets = s.send_other = s.send_lumidot_as_cloud = false;
    s.use_exclude_wildcards = false;
    s.send_nuggets = true;
    s.exclude_wildcards = "X*";
    return s;
}

// The first `count` fields in table order from AllRead, the rest from Before.
TarnDataSettings ReadUpTo(int count) {
    TarnDataSettings s = Before();
    const TarnDataSettings all = AllRead();
    // One assignment per field, in the loader's reading order; the failing cases pass the count of
    // fields read before the first bad one.
    const std::vector<std::function<void()>> fields = {
        [&] { s.collection = all.collection; },
        [&] { s.pt_group = all.pt_group; },
        [&] { s.probe_label = all.probe_label; },
        [&] { s.use_orrin_collection = all.use_orrin_collection; },
        [&] { s.use_orrin_pt_group = all.use_orrin_pt_group; },
        [&] { s.inc_pt_group = all.inc_pt_group; },
        [&] { s.use_orrin_probe_label = all.use_orrin_probe_label; },
        [&] { s.send_all = all.send_all; },
        [&] { s.send_codes = all.send_codes; },
        [&] { s.send_nuggets = all.send_nuggets; },
        [&] { s.send_targets = all.send_targets; },
        [&] { s.send_other = all.send_other; },
        [&] { s.send_lumidot_as_cloud = all.send_lumidot_as_cloud; },
        [&] { s.use_exclude_wildcards = all.use_exclude_wildcards; },
        [&] { s.exclude_wildcards = all.exclude_wildcards; },
    };
    for (int i = 0; i < count; ++i)
        fields[static_cast<std::size_t>(i)]();
    return s;
}

// Removes a member with the comma after it. The last member has none, so the cut runs to the end
// and then the comma before it is removed, keeping the list valid JSON.
std::string Without(const std::string& member) {
    std::string members = kAllMembers;
    const auto at = members.find("\"" + member + "\"");
    const auto end = members.find(',', at);
    members.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (end == std::string::npos)
        members.erase(members.find_last_of(','));
    return members;
}

std::string Replacing(const std::string& member, const std::string& value) {
    std::string members = kAllMembers;
    const auto at = members.find("\"" + member + "\"");
    const auto colon = members.find(':', at);
    const auto end = members.find_first_of(",}", colon);
    // Swaps only the value, up to the next comma or brace: Replacing("inc_pt_group", "1") leaves
    // "inc_pt_group": 1 between its neighbours. No value in kAllMembers holds a comma, so the cut
    // never stops early.
    members.replace(colon + 1, (end == std::string::npos ? members.size() : end) - colon - 1, " " + value);
    return members;
}

std::vector<DataCase> DataCases() {
    // A missing member, or one of the wrong JSON type, stops the read there and keeps the earlier
    // fields. send_codes is the ninth field, so eight are read; inc_pt_group is the sixth, so five
    // are read. A file that is not one valid JSON object, or a wrong root name, changes nothing.
    // Members are found by name, so order and unknown members do not matter.
    return {
        {"complete", DataFile(kAllMembers), true, AllRead()},
        {"other order and extra members",
         "{\"extra\": 1, \"TarnDataSettings\": {\"future\": [1, 2], \"exclude_wildcards\": \"X*\", " +
             kAllMembers.substr(0, kAllMembers.find(", \"exclude_wildcards\"")) + "}}",
         true, AllRead()},
        {"send_codes missing: the first eight fields are read", DataFile(Without("send_codes")), false,
         ReadUpTo(8)},
        {"the last member missing", DataFile(Without("exclude_wildcards")), false, ReadUpTo(14)},
        {"a flag written as a number", DataFile(Replacing("inc_pt_group", "1")), false, ReadUpTo(5)},
        {"a text written as a number", DataFile(Replacing("collection", "7")), false, ReadUpTo(0)},
        {"a text written as null", DataFile(Replacing("probe_label", "null")), false, ReadUpTo(2)},
        {"another root member name", DataFile(kAllMembers, "TarnDataSetting"), false, ReadUpTo(0)},
        {"the record not an object", "{\"TarnDataSettings\": [1, 2]}", false, ReadUpTo(0)},
        {"root is an array", "[" + DataFile(kAllMembers) + "]", false, ReadUpTo(0)},
        {"root is a number", "42", false, ReadUpTo(0)},
        {"empty file", "", false, ReadUpTo(0)},
        {"cut short", DataFile(kAllMembers).substr(0, 120), false, ReadUpTo(0)},
        {"trailing garbage", DataFile(kAllMembers) + " }", false, ReadUpTo(0)},
        {"not JSON at all", "collection=C\n", false, ReadUpTo(0)},
    };
}

TEST_F(SettingsStoreTest, ReadsTheDataFileFieldByField) {
    GetSettingsFolder();
    for (const DataCase& c : DataCases()) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file and starts from a fresh Before record.
        WriteBytes(GetDataSettingsPath(), c.file);
        TarnDataSettings record = Before();
        std::string error;
        EXPECT_EQ(LoadDataSettings(GetDataSettingsPath(), record, &error), c.ok) << error;
        EXPECT_EQ(record, c.expected);
        if (!c.ok) {
            // Every failure carries a message in error.
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST_F(SettingsStoreTest, AMissingFileFailsAndLeavesTheRecordAlone) {
    TarnDataSettings record = Before();
    // The folder was never created, so neither file exists.
    EXPECT_FALSE(LoadDataSettings(GetDataSettingsPath(), record));
    EXPECT_EQ(record, Before());
    OrrinServerSettings server;
    EXPECT_FALSE(LoadServerSettings(GetServerSettingsPath(), server));
    EXPECT_EQ(server, OrrinServerSettings{});
}

TEST_F(SettingsStoreTest, ReadsTheServerFileFieldByField) {
    struct Case {
        const char* name;
        std::string members;
        bool ok;
        OrrinServerSettings expected;
    };
    // The fields are given in the order host_ip, port, update_orrin_gui, which the cases show is
    // also the order they are read in.
    const auto server = [](std::string ip, std::uint16_t port, bool gui) {
        return OrrinServerSettings{ip, port, gui};
    };
    // A bad port leaves the port and the flag at their defaults, 50051 and true, but keeps the
    // host_ip already read. The port must be a JSON number that is whole, not negative and at most
    // 65535.
    const std::vector<Case> cases = {
        {"complete", R"("host_ip": "10.0.0.5", "port": 6000, "update_orrin_gui": false)", true,
         server("10.0.0.5", 6000, false)},
        {"highest port", R"("host_ip": "10.0.0.5", "port": 65535, "update_orrin_gui": false)", true,
         server("10.0.0.5", 65535, false)},
        {"negative port", R"("host_ip": "10.0.0.5", "port": -1, "update_orrin_gui": false)", false,
         server("10.0.0.5", 50051, true)},
        {"port as a string", R"("host_ip": "10.0.0.5", "port": "6000", "update_orrin_gui": false)", false,
         server("10.0.0.5", 50051, true)},
        {"port as a fraction", R"("host_ip": "10.0.0.5", "port": 6000.5, "update_orrin_gui": false)", false,
         server("10.0.0.5", 50051, true)},
        // A value that does not fit a port would otherwise wrap round to another port.
        {"port above 65535", R"("host_ip": "10.0.0.5", "port": 70000, "update_orrin_gui": false)", false,
         server("10.0.0.5", 50051, true)},
        {"address missing", R"("port": 6000, "update_orrin_gui": false)", false,
         server("127.0.0.1", 50051, true)},
        {"flag missing", R"("host_ip": "10.0.0.5", "port": 6000)", false, server("10.0.0.5", 6000, true)},
    };
    GetSettingsFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(GetServerSettingsPath(), "{\"OrrinServerSettings\": {" + c.members + "}}");
        OrrinServerSettings record;
        EXPECT_EQ(LoadServerSettings(GetServerSettingsPath(), record), c.ok);
        EXPECT_EQ(record, c.expected);
    }
}

TEST_F(SettingsStoreTest, AFailedWriteKeepsTheOldFileWhole) {
    GetSettingsFolder();
    OrrinServerSettings old;
    // The server file saved here must come through the failed save of another file byte for byte.
    old.port = 6001;
    ASSERT_TRUE(SaveServerSettings(GetServerSettingsPath(), old));
    const std::string before = ReadBytes(GetServerSettingsPath());

    // The target's name taken by a folder: the rename over it fails after the data was written.
    const fs::path blocked = Folder() / "Blocked.json";
    // A subfolder inside keeps Blocked.json a non-empty folder, and the check afterwards shows
    // that the failed save left it in place.
    fs::create_directories(blocked / "inside");
    std::string error;
    EXPECT_FALSE(SaveServerSettings(blocked, OrrinServerSettings{}, &error));
    // The error names the file that could not be written.
    EXPECT_NE(error.find("Blocked.json"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));

    EXPECT_EQ(ReadBytes(GetServerSettingsPath()), before);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(Folder()))
        entries += entry.path().filename().string().find(".tmp-") == std::string::npos ? 1 : 100;
    EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

} // namespace
