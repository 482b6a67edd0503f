#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPushButton>
#include <filesystem>

#include "app_fixture.hpp"
#include "state/undo_codec.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;

class UndoStartupTest : public AppFixture {
protected:
    fs::path undo_path() const { return work.path() / "kestova_undo.pkl"; }
};

TEST_F(UndoStartupTest, RecordFileEnablesTheUndoButtonFromTheStart) {
    // The second record has no pairs, yet it enables the button too: what counts is that a record
    // exists, not what it contains.
    for (const UndoRecord& record : {UndoRecord{{{"/d/a", "/d/x_a"}}, "/d", 1}, UndoRecord{{}, "/d", 4}}) {
        work.write("kestova_undo.pkl", encode_undo_record(record));
        testing::internal::CaptureStdout();
        start();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(app->last_operation, record);
        EXPECT_TRUE(app->undo_button->isEnabled());
    }
}

// Damaged, it is kept in the history, never undone.
TEST_F(UndoStartupTest, DamagedFileGivesOneLineNoRecordAndIsKept) {
    const std::string damaged = encode_undo_record({{}, "/d", 1}).substr(0, 40);
    work.write("kestova_undo.pkl", damaged);
    testing::internal::CaptureStdout();
    start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("加载撤销信息时出错: ")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_FALSE(app->last_operation);
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_FALSE(fs::exists(undo_path()));
    EXPECT_TRUE(test::read_file(work.path() / "kestova_history/1.pkl").starts_with(damaged));
    ASSERT_EQ(app->history->entries().size(), 1u);
    EXPECT_EQ(app->history->entries()[0].state, EntryState::damaged);
}

// Special data files never hold up the start; what a save cut off by a crash
// left behind is cleared away.
TEST_F(UndoStartupTest, SpecialDataFilesGiveTheLinesAndLeftoverTempFilesGo) {
    ASSERT_EQ(::mkfifo((work.path() / "kestova_config.json").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", undo_path());
    work.write("kestova_config.json.tmp-8f3a0c2e91b4", "{\"fol");
    work.write("kestova_undo.pkl.tmp-123456789", "\x80");
    work.write("kestova_history/index.json.tmp-5a0c2e91b4f3", "{\"ver");
    testing::internal::CaptureStdout();
    start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("加载配置时出错: 不是普通文件，而是命名管道，使用默认配置\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("加载撤销信息时出错: 不是普通文件，而是字符设备\n"), std::string::npos) << out;
    EXPECT_FALSE(app->last_operation);
    EXPECT_EQ(app->connector_var->get(), "_");
    EXPECT_FALSE(fs::exists(work.path() / "kestova_config.json.tmp-8f3a0c2e91b4"));
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.pkl.tmp-123456789"));
    EXPECT_FALSE(fs::exists(work.path() / "kestova_history/index.json.tmp-5a0c2e91b4f3"));
}

TEST_F(UndoStartupTest, SaveAndClearGoThroughTheFile) {
    start();
    app->last_operation = UndoRecord{{{"/d/a", "/d/x_a"}}, "/d", 2};
    app->save_undo_info();
    start();
    EXPECT_EQ(app->last_operation, (UndoRecord{{{"/d/a", "/d/x_a"}}, "/d", 2}));
    app->clear_undo_info();
    EXPECT_FALSE(app->last_operation);
    EXPECT_FALSE(fs::exists(undo_path()));
    // Memory holds a record again while the file is already gone, so the second clear must accept
    // a missing file.
    app->last_operation = UndoRecord{};
    app->clear_undo_info();  // already gone: nothing to say
    EXPECT_FALSE(app->last_operation);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(UndoStartupTest, UnwritableRecordFileIsSilentAndTheRecordStaysInMemory) {
    fs::create_directory(undo_path());
    testing::internal::CaptureStdout();
    start();
    // Start-up output is dropped here, so the second capture holds only what the save prints.
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    app->last_operation = UndoRecord{{{"/d/a", "/d/x_a"}}, "/d", 1};
    app->save_undo_info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(app->last_operation);
    EXPECT_TRUE(fs::is_directory(undo_path()));
}

}  // namespace
}  // namespace kestova
