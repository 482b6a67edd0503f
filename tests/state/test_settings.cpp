#include <gtest/gtest.h>

#include <filesystem>

#include "state/settings.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(SettingsWriter, WorkedExampleIsAHundredAndThreeBytes) {
    const std::string bytes = encode_settings({"C:/photos/trip", "_", ""});
    EXPECT_EQ(bytes,
              "{\n"
              "  \"folder\": \"C:/photos/trip\",\n"
              "  \"connector\": \"_\",\n"
              "  \"custom_connector\": \"\",\n"
              "  \"include_hidden\": \"0\"\n"
              "}");
    EXPECT_EQ(bytes.size(), 103u);
}

TEST(SettingsWriter, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"say \"hi\"", R"(say \"hi\")"},
        {"C:\\photos\\trip", R"(C:\\photos\\trip)"},
        {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
        {std::string("\x00\x01\x1b\x1f", 4), R"(\u0000\u0001\u001b\u001f)"},
        {"a/b", "a/b"},
        {"\x7f", "\x7f"},
        {"\u2028\u2029", "\u2028\u2029"},
        {"旅行照片", "旅行照片"},
        {"\U0001F600", "\xF0\x9F\x98\x80"},  // one four-byte sequence, no surrogate escapes
        {" ~ ", " ~ "},
    };
    for (const Case& c : cases) {
        const std::string bytes = encode_settings({c.value, "_", ""});
        EXPECT_EQ(bytes, "{\n  \"folder\": \"" + c.written +
                             "\",\n  \"connector\": \"_\",\n"
                             "  \"custom_connector\": \"\",\n  \"include_hidden\": \"0\"\n}")
            << c.written;
        std::string error;
        EXPECT_EQ(decode_settings(bytes, error), (Settings{c.value, "_", ""})) << error;
    }
}

TEST(SettingsReader, TakesAllOrNothing) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<Settings> expected;  // nothing: rejected with a description
    };
    const Case cases[] = {
        {"only folder", R"({"folder": "/x"})", Settings{"/x", "_", ""}},
        {"all three", R"({"folder":"/x","connector":"~","custom_connector":" ~ "})",
         Settings{"/x", "~", " ~ "}},
        {"empty object", "{}", Settings{}},
        {"other keys ignored", R"({"Folder":"/no","prefix":"p","connector":"-"})", Settings{"", "-", ""}},
        {"repeated key, last counts", R"({"connector":"a","connector":"b"})", Settings{"", "b", ""}},
        {"empty", "", std::nullopt},
        {"array", "[]", std::nullopt},
        {"string", R"("x")", std::nullopt},
        {"null", "null", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"invalid UTF-8", "{\"folder\": \"\xff\"}", std::nullopt},
        {"trailing comma", R"({"folder": "/x",})", std::nullopt},
        {"comment", "{} // note", std::nullopt},
        {"cut off", R"({"folder": "/x)", std::nullopt},
        {"number out of range", R"({"other": 1e99999})", std::nullopt},
        {"number value", R"({"folder": "/x", "connector": 5})", std::nullopt},
        {"null value", R"({"folder": null})", std::nullopt},
        {"object value", R"({"custom_connector": {}})", std::nullopt},
        // A value of the hidden files' key that is no "1" is "0", and costs no other key.
        {"hidden files in", R"({"folder": "/x", "include_hidden": "1"})", Settings{"/x", "_", "", "1"}},
        {"hidden files out", R"({"include_hidden": "0"})", Settings{"", "_", "", "0"}},
        {"hidden files unreadable", R"({"folder": "/x", "include_hidden": true})",
         Settings{"/x", "_", "", "0"}},
        {"hidden files other text", R"({"connector": "-", "include_hidden": "yes"})",
         Settings{"", "-", "", "0"}},
        {"hidden files a number", R"({"include_hidden": 1})", Settings{"", "_", "", "0"}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto decoded = decode_settings(c.content, error);
        EXPECT_EQ(decoded, c.expected) << c.name;
        EXPECT_EQ(error.empty(), c.expected.has_value()) << c.name << ": " << error;
    }
}

TEST(SettingsFile, MissingFileIsNoErrorAndUnreadableOneIs) {
    TempDir dir;
    const std::string path = (dir.path() / "kestova_config.json").string();
    SettingsLoad loaded = load_settings(path);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.settings, Settings{});

    // A folder in the file's place exists but can't be read as a file, which sets it apart from
    // the missing file above.
    fs::create_directory(path);
    loaded = load_settings(path);
    // Must stop the test on failure, since the next line dereferences the error.
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(*loaded.error, std::generic_category().message(EISDIR));
    EXPECT_EQ(loaded.settings, Settings{});
}

TEST(SettingsFile, SaveReplacesTheWholeFileOrLeavesItAlone) {
    TempDir dir;
    const std::string path = (dir.path() / "kestova_config.json").string();
    dir.write("kestova_config.json", R"({"folder":"/old","extra":1,"connector":"-"})");
    ASSERT_TRUE(save_settings(path, {"/new", "_", "~"}));
    // The unknown key "extra" is gone: a save writes only the three settings and merges nothing
    // from the old file.
    EXPECT_EQ(test::read_file(path), encode_settings({"/new", "_", "~"}));
    EXPECT_EQ(load_settings(path).settings, (Settings{"/new", "_", "~"}));

    const fs::path blocked = dir.path() / "blocked";
    // A folder with something in it stands where the file should go, so the save can't put a file
    // there.
    fs::create_directories(blocked / "kestova_config.json" / "inside");
    EXPECT_FALSE(save_settings((blocked / "kestova_config.json").string(), {"/x", "_", ""}));
    EXPECT_TRUE(fs::is_directory(blocked / "kestova_config.json" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(blocked), fs::directory_iterator()),
              1);  // no temp file left
}

}  // namespace
}  // namespace kestova
