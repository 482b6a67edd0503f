#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

class UndoStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = (dir.path() / "kestova_undo.pkl").string();
    UndoRecord record{{{"/d/a", "/d/x_a"}, {"/d/\xff", "/d/x_\xff"}}, "/d", 3};
};

TEST_F(UndoStoreTest, SavedRecordLoadsBack) {
    EXPECT_TRUE(save_undo_record(path, record));
    const UndoLoad loaded = load_undo_record(path);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.record, record);
}

TEST_F(UndoStoreTest, NoFileIsNoRecordAndNoError) {
    const UndoLoad loaded = load_undo_record(path);
    EXPECT_FALSE(loaded.record);
    EXPECT_FALSE(loaded.error);
}

TEST_F(UndoStoreTest, DamagedOrUnreadableFileIsAnErrorAndStays) {
    for (const std::string& content :
         {std::string(), std::string("\x80\x03"), encode_undo_record(record) + "x"}) {
        dir.write("kestova_undo.pkl", content);
        const UndoLoad loaded = load_undo_record(path);
        EXPECT_FALSE(loaded.record);
        EXPECT_TRUE(loaded.error);
        EXPECT_EQ(test::read_file(path), content);
    }
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_TRUE(load_undo_record(path).error);
}

TEST_F(UndoStoreTest, FailedSaveRemovesTheOldFileSoNoStaleRecordIsOffered) {
    ASSERT_TRUE(save_undo_record(path, record));
    // A disk that refuses to take more: writes past 64 bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit tight = previous;
    tight.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    const bool saved = save_undo_record(path, UndoRecord{{{std::string(200, 'a'), "b"}}, "/d", 1});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

TEST_F(UndoStoreTest, RemoveIsSilentWhenThereIsNothingAndSparesFolders) {
    remove_undo_record(path);
    ASSERT_TRUE(save_undo_record(path, record));
    remove_undo_record(path);
    EXPECT_FALSE(fs::exists(path));
    fs::create_directory(path);
    remove_undo_record(path);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(save_undo_record(path, record));
}

}  // namespace
}  // namespace kestova
