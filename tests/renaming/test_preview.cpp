#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "renaming/batch.hpp"
#include "renaming/naming_rule.hpp"
#include "renaming/new_name_check.hpp"
#include "renaming/preview.hpp"
#include "renaming/whitespace.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Kind = PreviewOutcome::Kind;
using Names = std::vector<NativeString>;

std::string joined(const std::vector<TextSegment>& segments) {
    std::string text;
    for (const auto& s : segments) text += s.text;
    return text;
}

// The text written in one style, segments concatenated.
std::string in_style(const std::vector<TextSegment>& segments, TextStyle style) {
    // Segments in other styles are dropped without a trace, so pieces from separate entries run
    // together, as in "trip_a.jpgtrip_b.tar.gz".
    std::string text;
    for (const auto& s : segments)
        if (s.style == style) text += s.text;
    return text;
}

// Numbers start at 1, so index i holds the name ending in i + 1: numbered("f", 7)[0] is "f1".
Names numbered(const char* stem, int count) {
    Names names;
    for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
    return names;
}

TEST(PreviewText, WorkedExample) {
    // The plan's first list holds the files to rename, the second those found missing.
    const auto segments = preview_text_segments("/data/photos", "trip", "_", {{"a.jpg", "b.tar.gz"}, {}});
    EXPECT_EQ(joined(segments),
              "将在文件夹 'photos' 中修改 2 个文件:\n\n"
              "a.jpg\n  → trip_a.jpg\n\n"
              "b.tar.gz\n  → trip_b.tar.gz\n\n");
    EXPECT_EQ(in_style(segments, TextStyle::highlight), "trip_a.jpgtrip_b.tar.gz");
    EXPECT_EQ(in_style(segments, TextStyle::warning), "");
}

TEST(PreviewText, ListsAtMostFiveMissingNamesInWarningStyle) {
    struct Case {
        int missing;
        std::string warning;
    };
    // Five names is the limit. With six missing, m1 to m5 are listed and the last line gives 6 - 5
    // = 1 more.
    const Case cases[] = {
        {0, ""},
        {5, "警告: 有 5 个文件不存在，将跳过这些文件:\n  - m1\n  - m2\n  - m3\n  - m4\n  - m5\n"},
        {6,
         "警告: 有 6 个文件不存在，将跳过这些文件:\n  - m1\n  - m2\n  - m3\n  - m4\n  - m5\n"
         "  ... 还有 1 个文件\n"},
    };
    for (const Case& c : cases) {
        const auto segments = preview_text_segments("/d", "p", "_", {{"a"}, numbered("m", c.missing)});
        EXPECT_EQ(in_style(segments, TextStyle::warning), c.warning) << c.missing;
        // The blank line after the warning is not in warning style itself, so it appears in the
        // joined text but not in c.warning.
        const std::string blank_after_warning = c.missing ? "\n" : "";
        EXPECT_EQ(joined(segments),
                  "将在文件夹 'd' 中修改 1 个文件:\n\n" + c.warning + blank_after_warning + "a\n  → p_a\n\n")
            << c.missing;
    }
}

// New names the batch will refuse come after the missing ones, at most five,
// each with its reason; their entries show the new name as a warning.
TEST(PreviewText, MarksNewNamesThatCannotBeUsed) {
    const Names files = numbered("f", 7);
    std::vector<RefusedName> refused;
    for (std::size_t i : {0, 2, 3, 4, 5, 6}) refused.push_back({i, "why"});
    const auto segments = preview_text_segments("/d", "p", "_", {files, {"m1"}}, refused);
    const std::string text = joined(segments);
    EXPECT_NE(
        text.find(
            "  - m1\n\n警告: 有 6 个新文件名不能使用，执行时将失败:\n  - f1 → p_f1: why\n  - f3 → p_f3: why\n"
            "  - f4 → p_f4: why\n  - f5 → p_f5: why\n  - f6 → p_f6: why\n  ... 还有 1 个文件\n\nf1\n  → "
            "p_f1\n\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(in_style(segments, TextStyle::highlight), "p_f2");
    EXPECT_EQ(preview_status_text({files, {"m1"}}, refused.size()),
              "预览生成完成，共 7 个文件，1 个文件不存在，6 个新文件名不能使用");
}

TEST(NewNames, RefusedForASeparatorOrOneOfOurOwnNames) {
    // The filter is given the complete new name, not the old one: "kestova" + "_" + "undo.pkl"
    // matches, while "undo.pkl.bak" becomes a longer name that does not.
    const NameFilter ours = [](NativeView name) { return name == "kestova_undo.pkl"; };
    const Names files = {"undo.pkl", "undo.pkl.bak", "a"};
    const auto reasons = [](const std::vector<RefusedName>& refused) {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (const RefusedName& r : refused) out.emplace_back(r.index, r.reason);
        return out;
    };
    using Reasons = std::vector<std::pair<std::size_t, std::string>>;
    EXPECT_EQ(reasons(refused_new_names("kestova", "_", files, ours)), (Reasons{{0, kOwnNameReason}}));
    // An empty filter claims no names, so the name refused above now passes.
    EXPECT_EQ(reasons(refused_new_names("kestova", "_", files, {})), Reasons{});
    // The separator comes from the prefix, so every file in the plan is refused, whatever its old
    // name.
    EXPECT_EQ(
        reasons(refused_new_names("a/b", "_", files, ours)),
        (Reasons{{0, kSeparatorInNameReason}, {1, kSeparatorInNameReason}, {2, kSeparatorInNameReason}}));
}

// What a file system refuses in a name, and the reason that names it.
// A new name that a planned file still holds when its turn comes (that file
// comes later in the plan, so it has not been renamed away yet) is taken;
// one that a file earlier in the plan gave up is free.
TEST(NewNames, TakenByAFileLaterInThePlan) {
    struct Case {
        Names names;
        std::vector<std::size_t> taken;
    };
    // In the third case "a" wants "海_a" and "海_a" wants "海_海_a", both still held by later files,
    // so 0 and 1 are taken. The fourth has these names the other way round: each target has been
    // given up before its turn, so none is.
    const Case cases[] = {
        {{"a.jpg", "海_a.jpg"}, {0}},
        {{"海_a.jpg", "a.jpg"}, {}},
        {{"a", "海_a", "海_海_a", "b"}, {0, 1}},
        {{"海_海_a", "海_a", "a", "海_"}, {}},
        {{"b", "海_"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> taken;
        for (const RefusedName& refused : refused_new_names("海", "_", c.names, {})) {
            EXPECT_EQ(refused.reason, kTakenNameReason);
            taken.push_back(refused.index);
        }
        EXPECT_EQ(taken, c.taken) << c.names[0];
    }
}

// The preview names exactly the files the batch then fails because their new
// name is taken, whatever order the folder lists them in.
TEST(NewNames, ThePreviewNamesTheTakenOnesTheBatchFails) {
    TempDir dir;
    for (const char* name : {"a", "p_a", "p_p_a", "b", "p_c", "x"}) dir.write(name, name);
    const PreviewOutcome preview = prepare_preview(dir.str(), "p", "_");
    ASSERT_EQ(preview.kind, Kind::ready);
    std::string shown;
    for (const TextSegment& segment : preview.segments) shown += segment.text;
    const BatchResult result = rename_batch(preview.plan);
    std::size_t taken_shown = 0;
    for (const NativeView name : preview.plan.files)
        taken_shown += shown.find("  - " + NativeString(name) + " → p_" + NativeString(name) + ": " +
                                  kTakenNameReason + "\n") != std::string::npos;
    EXPECT_EQ(taken_shown, result.failed_files.size()) << shown;
    for (const FailedFile& failed : result.failed_files)
        EXPECT_NE(shown.find("  - " + failed.name + " → p_" + failed.name + ": " + kTakenNameReason + "\n"),
                  std::string::npos)
            << failed.name;
}

TEST(NewNames, WhatTheFileSystemRefusesAndWhy) {
    // The sets fat and windows differ in their second and fourth flags, and the cases show the
    // effect: fat refuses "report." but accepts "CON.txt", and windows does the opposite.
    const NameRules usual{}, fat{true, false, true, true}, windows{true, true, true, false};
    struct Case {
        std::string name;
        NameRules rules;
        std::string reason;
    };
    // Forbidden characters are reported in the order they stand in the name. A device name is
    // recognised in either case and with an extension or a space after it, as in "NUL .tar.gz",
    // but "COM10" and "console" are ordinary names. A length of exactly 255 is still accepted.
    const Case cases[] = {
        {"婚礼:2024?_a.jpg", usual, ""},
        {"婚礼:2024?_a.jpg", fat, "含有不能用于文件名的字符 : ?"},
        {"a<b>c\\d|e\"f*g:h?", fat, "含有不能用于文件名的字符 < > \\ | \" * : ?"},
        {"tab\there", fat, "含有不能用于文件名的控制字符"},
        {"report.", fat, "以句点或空格结尾，不能用作文件名"},
        {"report ", fat, "以句点或空格结尾，不能用作文件名"},
        {"report.", windows, ""},  // the long path form keeps it, as it kept the old name
        {"CON.txt", fat, ""},
        {"CON.txt", windows, "是 Windows 保留的设备名，不能用作文件名"},
        {"com1", windows, "是 Windows 保留的设备名，不能用作文件名"},
        {"COM10", windows, ""},
        {"console", windows, ""},
        {"NUL .tar.gz", windows, "是 Windows 保留的设备名，不能用作文件名"},
        {std::string(255, 'a'), usual, ""},
        {std::string(256, 'a'), usual, "名称过长 (256 字节，最多 255)"},
        // 100 Chinese characters: 300 bytes, but 100 UTF-16 units.
        {[] {
             std::string t;
             for (int i = 0; i < 100; ++i) t += "照";
             return t;
         }(),
         usual, "名称过长 (300 字节，最多 255)"},
        {[] {
             // The same 300 bytes pass under fat, where the limit applies to UTF-16 units and
             // there are only 100.
             std::string t;
             for (int i = 0; i < 100; ++i) t += "照";
             return t;
         }(),
         fat, ""},
        {[] {
             std::string t;
             // These four bytes are one character outside the basic plane, which takes two UTF-16
             // units: 128 × 2 = 256, one over the limit.
             for (int i = 0; i < 128; ++i) t += "\xF0\x9F\x93\xB7";
             return t;
         }(),
         fat, "名称过长 (256 个字符单位，最多 255)"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_system_refusal(c.name, c.rules), c.reason) << c.name;
    const Names files = {"a.jpg", "b.jpg"};
    const auto refused = refused_new_names("婚礼:2024?", "_", files, {}, fat);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1].reason, "含有不能用于文件名的字符 : ?");
    EXPECT_TRUE(refused_new_names("婚礼:2024?", "_", files, {}, usual).empty());
}

TEST(PreviewText, ShowsAtMostTwentyFiveEntriesThenTheCountOfTheRest) {
    // 25 fills the limit exactly and must show no line for the rest; 26 is the first count that
    // needs one, saying 1.
    for (int count : {25, 26, 1000}) {
        const auto segments = preview_text_segments("/d", "p", "-", {numbered("f", count), {}});
        const std::string text = joined(segments);
        EXPECT_NE(text.find("f25\n  → p-f25\n\n"), std::string::npos) << count;
        // The line break is part of the search, so only a name ending in f26 can match.
        EXPECT_EQ(text.find("f26\n"), std::string::npos) << count;
        const std::string rest = "... 还有 " + std::to_string(count - 25) + " 个文件\n";
        const bool has_rest = text.size() >= rest.size() && text.ends_with(rest);
        EXPECT_EQ(has_rest, count > 25) << count;
        if (count == 25) {
            EXPECT_TRUE(text.ends_with("p-f25\n\n"));
        }
        // The heading counts all files of the plan, not just the 25 entries shown.
        EXPECT_NE(text.find("中修改 " + std::to_string(count) + " 个文件"), std::string::npos);
    }
}

TEST(PreviewText, FolderEndingWithSeparatorShowsAnEmptyName) {
    EXPECT_TRUE(joined(preview_text_segments("/", "p", "_", {{"a"}, {}}))
                    .starts_with("将在文件夹 '' 中修改 1 个文件:\n\n"));
    EXPECT_TRUE(joined(preview_text_segments("/data/", "p", "_", {{"a"}, {}}))
                    .starts_with("将在文件夹 '' 中修改 1 个文件:\n\n"));
}

TEST(PreviewText, ShowsInvalidBytesAsReplacementCharacters) {
    const auto segments = preview_text_segments("/d", "p", "_", {{"bad\xff.txt"}, {"gone\xfe"}});
    // Only the text for display is altered: the invalid byte becomes U+FFFD in the old name, the
    // new name and the list of missing files alike.
    EXPECT_NE(joined(segments).find("bad\uFFFD.txt\n  → p_bad\uFFFD.txt"), std::string::npos);
    EXPECT_NE(joined(segments).find("  - gone\uFFFD\n"), std::string::npos);
}

TEST(PreviewStatus, CountsExistingAndMissing) {
    // With nothing missing, the status leaves that part out instead of reporting zero.
    EXPECT_EQ(preview_status_text({{"a", "b"}, {}}), "预览生成完成，共 2 个文件");
    EXPECT_EQ(preview_status_text({{"a"}, {"b", "c"}}), "预览生成完成，共 1 个文件，2 个文件不存在");
}

// The framework creates a new fixture object for each test, so every test starts with a folder of
// its own.
class PrepareFixture : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(PrepareFixture, RejectsBadInputInOrder) {
    const fs::path file = dir.write("file.txt");
    fs::create_directory(dir.path() / "only_folders");
    fs::create_directory(dir.path() / "only_folders" / "sub");
    struct Case {
        std::string folder;
        std::string prefix;
        Kind expected;
    };
    // The row with a missing folder and an empty prefix has two faults and fixes the order: the
    // folder is reported. A regular file passes the folder check and fails only when it is listed.
    const Case cases[] = {
        {"", "p", Kind::invalid_folder},
        {" " + dir.str(), "p", Kind::invalid_folder},  // the folder text is not trimmed
        {dir.str() + "/missing", "p", Kind::invalid_folder},
        {dir.str() + "/missing", "", Kind::invalid_folder},  // folder first
        {dir.str(), "", Kind::empty_prefix},
        {dir.str(), " \t\xE3\x80\x80 ", Kind::empty_prefix},
        {(dir.path() / "only_folders").string(), "p", Kind::no_files},
        {file.string(), "p", Kind::listing_failed},
    };
    for (const Case& c : cases) {
        // The prefix is stripped before the call, as in the other test with white space. The bytes
        // E3 80 80 are the ideographic space, which counts as white space too.
        const PreviewOutcome outcome = prepare_preview(c.folder, strip_white_space(c.prefix), "_");
        EXPECT_EQ(outcome.kind, c.expected) << c.folder << " / " << c.prefix;
        EXPECT_TRUE(outcome.plan.files.empty());
        EXPECT_TRUE(outcome.segments.empty());
    }
}

TEST_F(PrepareFixture, PlansEveryRegularFileWithStrippedPrefixAndRawConnector) {
    for (int i = 1; i <= 30; ++i) dir.write("f" + std::to_string(i));
    dir.write(".hidden");
    dir.write("bad\xff.txt");
    fs::create_directory(dir.path() / "sub");
    const PreviewOutcome outcome =
        prepare_preview(dir.str() + "/", strip_white_space("  my trip\xE3\x80\x80"), " ");
    ASSERT_EQ(outcome.kind, Kind::ready);
    EXPECT_EQ(outcome.plan.folder_path, dir.str() + "/");
    EXPECT_EQ(outcome.plan.prefix, "my trip");
    EXPECT_EQ(outcome.plan.connector, " ");
    // The hidden file is left out, and counted.
    std::error_code error;
    NameList listed = *list_regular_files(dir.str(), error);
    listed.keep_where([](std::size_t, NativeView name) { return name != ".hidden"; });
    EXPECT_EQ(outcome.plan.files, listed);
    EXPECT_FALSE(outcome.plan.include_hidden);
    EXPECT_EQ(outcome.status, "预览生成完成，共 31 个文件");
    const std::string text = joined(outcome.segments);
    EXPECT_TRUE(text.starts_with("将在文件夹 '' 中修改 31 个文件:\n另有 1 个隐藏文件未包括\n\n")) << text;
    EXPECT_TRUE(text.ends_with("... 还有 6 个文件\n")) << text;
    // Included, it is planned in the listing's order and shown first.
    const PreviewOutcome all = prepare_preview(dir.str() + "/", "my trip", " ", {}, nullptr, true);
    EXPECT_EQ(all.plan.files, list_regular_files(dir.str(), error));
    EXPECT_TRUE(all.plan.include_hidden);
    EXPECT_TRUE(
        joined(all.segments).starts_with("将在文件夹 '' 中修改 32 个文件:\n\n.hidden\n  → my trip .hidden\n"))
        << joined(all.segments);
}

// What a desktop hides: a dot first, the system's mark, and Windows' own
// files in every folder, compared as the drive compares names.
TEST(HiddenFiles, ADotTheSystemsMarkAndWindowsOwnFilesAsTheDriveComparesNames) {
    struct Case {
        const char* name;
        bool marked, ignores_case, hidden;
    };
    const Case cases[] = {
        {".DS_Store", false, false, true},
        {"._IMG_0001.JPG", false, true, true},
        {"Thumbs.db", false, false, true},
        {"THUMBS.DB", false, true, true},
        {"THUMBS.DB", false, false, false},
        {"ehthumbs.db", false, false, true},
        {"desktop.ini", false, false, true},
        {"Desktop.INI", false, true, true},
        {"des\xE2\x84\xAAtop.ini", false, true, true},  // the Kelvin sign folds to k
        {"IMG_0001.JPG", false, true, false},
        {"IMG_0001.JPG", true, true, true},
        {"my.desktop.ini", false, true, false},
        {"Thumbs.db.bak", false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_hidden_file(c.name, c.marked, c.ignores_case), c.hidden)
            << c.name << " marked " << c.marked << " ignores case " << c.ignores_case;
}

// A folder of nothing but hidden files says how many, and how to take them.
TEST_F(PrepareFixture, AFolderOfHiddenFilesOnlySaysHowManyWereLeftOut) {
    for (const char* name : {".DS_Store", "._a.jpg", "Thumbs.db"}) dir.write(name);
    const PreviewOutcome outcome = prepare_preview(dir.str(), "p", "_");
    EXPECT_EQ(outcome.kind, Kind::no_files);
    EXPECT_EQ(no_files_text(outcome.hidden_left_out),
              "选择的文件夹中没有文件（另有 3 个隐藏文件未包括，可勾选“包括隐藏文件”）");
    EXPECT_EQ(no_files_text(0), "选择的文件夹中没有文件");
    EXPECT_EQ(prepare_preview(dir.str(), "p", "_", {}, nullptr, true).plan.files.size(), 3u);
}

// Names that already carry the prefix (a second run of the batch) are named,
// not refused; a read-only folder is told before anything is tried.
TEST(PreviewText, NamesThatCarryThePrefixAndAReadOnlyFolder) {
    const Names files = {"p_a", "b", "p_c", "p_"};
    PreviewNotes notes;
    notes.read_only = true;
    const std::string text = joined(preview_text_segments("/d", "p", "_", {files, {}}, {}, notes));
    EXPECT_NE(text.find("警告: 文件夹是只读的（例如存储卡的写保护开关已打开），无法重命名\n\n"
                        "警告: 有 3 个文件名已带有前缀 p_:\n  - p_a\n  - p_c\n  - p_\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(joined(preview_text_segments("/d", "p", "-", {files, {}})).find("前缀"), std::string::npos);
}

TEST_F(PrepareFixture, RelativeFolderResolvesAgainstTheWorkingDirectory) {
    dir.write("photos/a.jpg");
    test::WorkingDirectory cwd(dir.path());
    const PreviewOutcome outcome = prepare_preview("photos", "trip", "_");
    ASSERT_EQ(outcome.kind, Kind::ready);
    EXPECT_EQ(outcome.plan.files, Names{"a.jpg"});
    EXPECT_EQ(joined(outcome.segments), "将在文件夹 'photos' 中修改 1 个文件:\n\na.jpg\n  → trip_a.jpg\n\n");
}

// Stops when asked at the given stage (total 0 while listing) once the count
// has reached `at`; notes every count shown.
struct StopAtStage : Progress {
    StopAtStage(std::optional<bool> listing, std::size_t at) : listing(listing), at(at) {}
    // The stage is read from the last total shown, so show has to report a non-zero total before a
    // stop in the second stage can happen. Using >= means the count need not be asked about at
    // exactly `at`.
    bool stop_before(std::size_t done) override { return listing && *listing == (total == 0) && done >= at; }
    void show(std::size_t done, std::size_t shown_total) override {
        total = shown_total;
        shown.emplace_back(done, shown_total);
    }
    std::optional<bool> listing;  // nothing: never stops
    std::size_t at;
    // Zero from the start, so a question asked before the first show counts as part of the
    // listing.
    std::size_t total = 0;
    std::vector<std::pair<std::size_t, std::size_t>> shown;
};

// The preview's two stages each stop at the progress's word, with nothing
// planned; left alone, the count reaches every name of both stages.
TEST_F(PrepareFixture, StopsInEitherStageAndCountsBoth) {
    for (int i = 0; i < 40; ++i) dir.write("f" + std::to_string(i));
    struct Case {
        std::optional<bool> listing;
        std::size_t at;
        Kind expected;
    };
    const Case cases[] = {{true, 0, Kind::cancelled},
                          {true, 16, Kind::cancelled},
                          {false, 0, Kind::cancelled},
                          {false, 32, Kind::cancelled},
                          {std::nullopt, 0, Kind::ready}};
    for (const Case& c : cases) {
        StopAtStage progress(c.listing, c.at);
        const PreviewOutcome outcome = prepare_preview(dir.str(), "p", "_", {}, &progress);
        EXPECT_EQ(outcome.kind, c.expected) << c.listing.value_or(false) << " " << c.at;
        EXPECT_TRUE(outcome.plan.files.empty() == (c.expected == Kind::cancelled));
        EXPECT_TRUE(outcome.status.empty() == (c.expected == Kind::cancelled));
        if (c.expected == Kind::ready) {
            EXPECT_EQ(progress.shown.front(), std::make_pair(std::size_t{0}, std::size_t{0}));
            EXPECT_NE(std::find(progress.shown.begin(), progress.shown.end(),
                                std::make_pair(std::size_t{40}, std::size_t{0})),
                      progress.shown.end());
            EXPECT_EQ(progress.shown.back(), std::make_pair(std::size_t{40}, std::size_t{40}));
        }
    }
    // The check before a batch stops the same way, and then counts nothing.
    const Names names = numbered("f", 40);  // f1 to f40
    StopAtStage stop_at_ten(false, 10);
    EXPECT_EQ(count_missing(dir.str(), names, &stop_at_ten), std::nullopt);
    StopAtStage never(std::nullopt, 0);
    EXPECT_EQ(count_missing(dir.str(), names, &never)->missing, 1u);  // f40 is not there
}

}  // namespace
}  // namespace kestova
