#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "renaming/batch.hpp"
#include "renaming/undo.hpp"
#include "support/system_text.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

std::vector<std::pair<std::string, std::string>> reasons(const UndoOutcome& outcome) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : outcome.failed_operations)
        out.emplace_back(fs::path(f.new_path).filename().string(), f.reason);
    return out;
}

// The batch renamed x_a first (to x_x_a), then a (to x_a): the undo takes the
// pairs from the last to the first, so every name the batch took comes back.
TEST(Undo, AChainOfNamesComesBackWhole) {
    TempDir dir;
    dir.write("x_a", "was a");
    dir.write("x_x_a", "was x_a");
    const std::string d = dir.str();
    const UndoOutcome outcome = undo_renames({{d + "/x_a", d + "/x_x_a"}, {d + "/a", d + "/x_a"}});
    EXPECT_EQ(outcome.success_count, 2u);
    EXPECT_TRUE(outcome.failed_operations.empty());
    EXPECT_TRUE(outcome.left.empty());
    EXPECT_EQ(read_file(dir.path() / "a"), "was a");
    EXPECT_EQ(read_file(dir.path() / "x_a"), "was x_a");
    EXPECT_FALSE(fs::exists(dir.path() / "x_x_a"));
}

TEST(Undo, GoneAndTakenPairsFailAndStayAsTheyAre) {
    TempDir dir;
    const std::string d = dir.str();
    dir.write("x_moved_by_hand");
    dir.write("x_b", "new b");
    dir.write("b", "someone else");
    dir.write("x_c", "c");
    fs::create_symlink(dir.path() / "vanished", dir.path() / "x_link");
    dir.write("x_orphan", "o");
    const UndoOutcome outcome = undo_renames({{d + "/a", d + "/x_a"},
                                              {d + "/b", d + "/x_b"},
                                              {d + "/c", d + "/x_c"},
                                              {d + "/link", d + "/x_link"},
                                              {d + "/gone_folder/orphan", d + "/x_orphan"}});
    // The folder of the last old path is gone: the system's own reason. The
    // failures are listed in stored order, though the undo ran backwards.
    EXPECT_EQ(
        reasons(outcome),
        (std::vector<std::pair<std::string, std::string>>{
            {"x_a", "文件不存在"}, {"x_b", "原始文件已存在"}, {"x_orphan", test::system_text(ENOENT)}}));
    // A link whose target is away (a drive unplugged) is still there: it goes back.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
    EXPECT_EQ(read_file(dir.path() / "b"), "someone else");
    EXPECT_EQ(read_file(dir.path() / "x_b"), "new b");
    EXPECT_EQ(read_file(dir.path() / "c"), "c");
    // What may pass (a name taken for now, a rename refused) stays to undo; a file that is gone does not.
    ASSERT_EQ(outcome.left.size(), 2u);
    EXPECT_EQ(outcome.left.new_path(0).joined(), d + "/x_b");
    EXPECT_EQ(outcome.left.new_path(1).joined(), d + "/x_orphan");
}

TEST(Undo, ACancelKeepsThePairsNotReachedBeforeThoseThatFailed) {
    TempDir dir;
    const std::string d = dir.str();
    for (const char* name : {"x_1", "x_2", "x_3", "x_4", "3"}) dir.write(name);
    struct StopAfterTwo : Progress {
        bool stop_before(std::size_t done) override { return done == 2; }
        void show(std::size_t, std::size_t) override {}
    } stop;
    const UndoOutcome outcome = undo_renames(
        {{d + "/1", d + "/x_1"}, {d + "/2", d + "/x_2"}, {d + "/3", d + "/x_3"}, {d + "/4", d + "/x_4"}},
        &stop);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.untouched, 2u);
    EXPECT_TRUE(fs::exists(dir.path() / "4"));
    ASSERT_EQ(outcome.left.size(), 3u);
    EXPECT_EQ(outcome.left.new_path(0).joined(), d + "/x_1");
    EXPECT_EQ(outcome.left.new_path(1).joined(), d + "/x_2");
    EXPECT_EQ(outcome.left.new_path(2).joined(), d + "/x_3");
    EXPECT_EQ(undo_status_text(outcome), "已取消撤销: 已恢复 1 个文件，2 个文件未处理");
}

TEST(Undo, AFolderHoldsANameOfTheRecordOrNot) {
    TempDir dir;
    const std::string d = dir.str();
    fs::create_symlink(dir.path() / "away/photo.jpg", dir.path() / "x_link");
    EXPECT_TRUE(holds_a_name({{d + "/link", d + "/x_link"}}));  // a link counts as itself
    EXPECT_FALSE(holds_a_name({{d + "/a", d + "/x_a"}, {d + "/away/b", d + "/away/x_b"}}));
    EXPECT_TRUE(holds_a_name({}));
}

// A stored path with a NUL would reach the system cut short and move another file.
TEST(Undo, AStoredPathWithANulFailsAndMovesNothing) {
    using namespace std::string_literals;
    TempDir dir;
    const std::string d = dir.str();
    dir.write("x", "someone else's");
    dir.write("x_b", "b");
    const UndoOutcome outcome = undo_renames({{d + "/a", d + "/x\0_a"s}, {d + "/b\0c"s, d + "/x_b"}});
    ASSERT_EQ(outcome.failed_operations.size(), 2u);
    EXPECT_EQ(outcome.failed_operations[0].reason, kNulInNameReason);
    EXPECT_EQ(outcome.failed_operations[1].reason, kNulInNameReason);
    // Shown with a visible sign where the NUL stands.
    EXPECT_NE(undo_warning_text(outcome).find("x\u2400_a: "s + kNulInNameReason), std::string::npos);
    EXPECT_EQ(read_file(dir.path() / "x"), "someone else's");
    EXPECT_EQ(read_file(dir.path() / "x_b"), "b");
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
    EXPECT_FALSE(fs::exists(dir.path() / "b"));
}

TEST(Undo, PairsAcrossFoldersAndRelativePaths) {
    TempDir dir;
    dir.write("one/x_a", "a");
    dir.write("two/x_b", "b");
    dir.write("sub/x_c", "c");  // a prefix with a separator put it below another folder
    test::WorkingDirectory cwd(dir.path());
    const UndoOutcome outcome = undo_renames(
        {{"one/a", "one/x_a"}, {"two/b", "two/x_b"}, {"one/c", "sub/x_c"}, {"x_gone", "one/missing/x"}});
    EXPECT_EQ(outcome.success_count, 3u);
    EXPECT_EQ(read_file("one/a"), "a");
    EXPECT_EQ(read_file("two/b"), "b");
    EXPECT_EQ(read_file("one/c"), "c");
    EXPECT_EQ(reasons(outcome), (std::vector<std::pair<std::string, std::string>>{{"x", "文件不存在"}}));
}

TEST(UndoTexts, QuestionListsThreePairsAndCountsTheRest) {
    const auto pairs = [](int n) {
        PathPairs p;
        for (int i = 1; i <= n; ++i) p.push_back("/d/f" + std::to_string(i), "/d/x_f" + std::to_string(i));
        return p;
    };
    const std::string head = "这将恢复为原始文件名:\n\n";
    const std::string three = "x_f1\n  → f1\n\nx_f2\n  → f2\n\nx_f3\n  → f3\n\n";
    // The folder in full, also one that is not valid UTF-8.
    const std::string folder = "\n文件夹: /照片/101NIKON\xEF\xBF\xBD\n\n";
    const NativeString where = "/照片/101NIKON\xFF";
    EXPECT_EQ(undo_question_text(5, pairs(3), where),
              "确认要撤销对 5 个文件的修改吗？" + folder + head + three);
    EXPECT_EQ(undo_question_text(4, pairs(4), where),
              "确认要撤销对 4 个文件的修改吗？" + folder + head + three + "... 还有 1 个文件\n\n");
    EXPECT_EQ(undo_question_text(7, {}, where), "确认要撤销对 7 个文件的修改吗？" + folder + head);
}

TEST(UndoTexts, WarningListsFiveFailuresAndCountsTheRest) {
    for (int failures : {5, 6}) {
        UndoOutcome outcome{2, {}, false, 0, {}};
        for (int i = 1; i <= failures; ++i)
            outcome.failed_operations.push_back({"/d/x_f" + std::to_string(i), "/d/f", "文件不存在"});
        std::string expected = "成功撤销 2 个文件，但 " + std::to_string(failures) + " 个文件撤销失败:\n\n";
        for (int i = 1; i <= 5; ++i) expected += "x_f" + std::to_string(i) + ": 文件不存在\n";
        if (failures == 6) expected += "... 还有 1 个文件\n";
        EXPECT_EQ(undo_warning_text(outcome), expected);
    }
    EXPECT_EQ(undo_status_text({0, {}, false, 0, {}}), "✓ 成功撤销 0 个文件");
}

// Random small folders, with names that collide with what the batch makes:
// whatever the order, batch then undo never loses or overwrites a file.
TEST(BatchThenUndo, NeverLosesOrOverwritesAFile) {
    std::mt19937 random(7);
    const std::vector<std::string> stems = {"a", "b", "x_a", "x_b", "x_x_a", "y", "x_y", "x_x_x_a"};
    for (int round = 0; round < 200; ++round) {
        TempDir dir;
        std::map<std::string, std::string> before;
        for (const auto& stem : stems)
            if (random() % 2) before[stem] = "content of " + stem + " #" + std::to_string(round);
        std::vector<NativeString> files;
        for (const auto& [name, content] : before) {
            dir.write(name, content);
            files.push_back(name);
        }
        std::shuffle(files.begin(), files.end(), random);
        // Sometimes a new file takes an old name between the batch and the undo.
        const BatchResult batch = rename_batch({dir.str(), "x", "_", files});
        std::multiset<std::string> contents_after_batch;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            contents_after_batch.insert(read_file(entry.path()));
        std::multiset<std::string> expected;
        for (const auto& [name, content] : before) expected.insert(content);
        ASSERT_EQ(contents_after_batch, expected) << "round " << round;

        const bool intruder = random() % 3 == 0 && !fs::exists(dir.path() / "a");
        if (intruder) {
            dir.write("a", "intruder");
            expected.insert("intruder");
        }
        const UndoOutcome undo = undo_renames(batch.rename_operations);
        std::multiset<std::string> contents_after_undo;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            contents_after_undo.insert(read_file(entry.path()));
        ASSERT_EQ(contents_after_undo, expected) << "round " << round;
        // Without an intruder every name comes back, chains included.
        if (!intruder) {
            EXPECT_TRUE(undo.failed_operations.empty()) << round;
            for (const auto& [name, content] : before)
                EXPECT_EQ(read_file(dir.path() / name), content) << round;
        }
    }
}

}  // namespace
}  // namespace kestova
