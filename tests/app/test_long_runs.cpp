#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/preview_area.hpp"
#include "app_fixture.hpp"
#include "journal/batch_journal.hpp"
#include "journal/folder_identity.hpp"
#include "slow_drive_mount.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/card.hpp"
#include "support/system_text.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;
using test::read_file;

// A disk of 256 KiB at the folder, in a mount namespace of this test's own.
bool mount_small_disk(const fs::path& at) {
    fs::create_directory(at);
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") == 0;
}

// Takes the rest of the disk.
void fill(const fs::path& file) {
    std::ofstream filler(file);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
}

class LongRunTest : public AppFixture {
protected:
    void SetUp() override {
        photos = work.path() / "photos";
        for (const char* name : {"a", "b", "c", "d", "e"}) work.write(std::string("photos/") + name, name);
    }
    // A batch of the five files with a folder where its record goes.
    void batch_whose_record_cannot_be_stored() {
        fs::create_directory("kestova_undo.pkl");
        start();
        preview();
        dialogs->answers = {true};
        app->confirm_and_rename();
    }
    void preview() {
        app->folder_var->set(QStringLiteral("photos"));
        app->prefix_var->set(QStringLiteral("p"));
        app->generate_preview();
        ASSERT_TRUE(app->preview_info);
    }
    QString status() const { return find<QLabel>("status_label")->text(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(photos)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path photos;
};

TEST_F(LongRunTest, ACancelledBatchRecordsAndReportsWhatItRenamed) {
    start();
    preview();
    const std::vector<NativeString> plan = app->preview_info->files.to_vector();
    work.write("photos/p_" + plan[1], "taken");  // the second file fails
    dialogs->answers = {true};
    dialogs->cancel_before = 3;
    app->confirm_and_rename();
    EXPECT_EQ(dialogs->progress_started,
              (std::vector<std::pair<QString, std::size_t>>{{"正在重命名文件…", 5}}));
    EXPECT_EQ(status(), "已取消: 成功重命名 2 个文件，2 个文件未处理");
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].title, "部分文件重命名失败");
    EXPECT_EQ(dialogs->shown[1].text,
              QString::fromStdString("成功重命名 2 个文件，失败 1 个文件:\n\n" + plan[1] + " → p_" + plan[1] +
                                     ": " + test::system_text(EEXIST) + "\n"));
    // Its count is the three files it reached (two renamed, one failed), not the plan's five.
    const UndoRecord expected{
        {{"photos/" + plan[0], "photos/p_" + plan[0]}, {"photos/" + plan[2], "photos/p_" + plan[2]}},
        "photos",
        3};
    EXPECT_EQ(app->last_operation, expected);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, expected);
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    for (std::size_t i : {3u, 4u}) EXPECT_EQ(read_file(photos / plan[i]), plan[i]);
    dialogs->answers = {false};
    app->undo_last_operation();
    EXPECT_TRUE(dialogs->shown.back().text.startsWith("确认要撤销对 3 个文件的修改吗？"));
}

// Cancelled before its first rename, a batch leaves the batch before it the
// record, in the window and on the disk.
TEST_F(LongRunTest, ABatchCancelledBeforeItsFirstRenameKeepsTheRecordBefore) {
    const UndoRecord before{{{"/old/a", "/old/x_a"}}, "/old", 1};
    ASSERT_TRUE(save_undo_record("kestova_undo.pkl", before));
    const std::string bytes = read_file("kestova_undo.pkl");
    start();
    preview();
    dialogs->answers = {true};
    dialogs->cancel_before = 0;
    app->confirm_and_rename();
    EXPECT_EQ(status(), "已取消: 成功重命名 0 个文件，5 个文件未处理");
    EXPECT_EQ(app->last_operation, before);
    EXPECT_EQ(read_file("kestova_undo.pkl"), bytes);
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    start();
    EXPECT_EQ(app->last_operation, before);
}

TEST_F(LongRunTest, ACancelledUndoKeepsTheRestForASecondUndo) {
    start();
    preview();
    dialogs->answers = {true};
    app->confirm_and_rename();
    dialogs->shown.clear();
    dialogs->answers = {true};
    dialogs->cancel_before = 2;
    app->undo_last_operation();
    EXPECT_EQ(status(), "已取消撤销: 已恢复 2 个文件，3 个文件未处理");
    ASSERT_TRUE(app->last_operation);
    EXPECT_EQ(app->last_operation->operations.size(), 3u);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, app->last_operation);
    EXPECT_TRUE(app->undo_button->isEnabled());

    start();  // also after a restart
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_TRUE(dialogs->shown[0].text.startsWith("确认要撤销对 3 个文件的修改吗？\n文件夹: "));
    EXPECT_EQ(status(), "✓ 成功撤销 3 个文件");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(fs::exists("kestova_undo.pkl"));
}

// A journal read through a drive that serves a read in pieces, or fails one
// read with EIO (a network drive): read to its end, it is recovered; a failed
// read makes it unreadable for now, kept for the next start, never damaged.
TEST_F(LongRunTest, AJournalOnADriveThatServesItInPiecesOrFailsOnceIsNeverCalledDamaged) {
    for (const bool fails_once : {false, true}) {
        SCOPED_TRACE(fails_once);
        for (const char* name : {"a", "b", "c"}) {
            fs::remove(photos / (std::string("p_") + name));
            work.write(std::string("photos/") + name, name);
        }
        fs::remove_all(work.path() / "kestova_history");
        fs::remove(work.path() / "kestova_undo.pkl");
        const PreviewPlan plan{"photos", "p", "_", {"a", "b", "c"}};
        fs::create_directories(work.path() / "served");
        ASSERT_TRUE(write_batch_journal((work.path() / "served" / "journal").string(), plan, 3));
        fs::rename(photos / "a", photos / "p_a");  // cut off after one file
        const test::SlowDrive drive(work.path() / "served", work.path() / "drive", 0, 7, fails_once ? 64 : 0);
        if (!drive.in()) GTEST_SKIP() << "no FUSE here";
        fs::create_symlink(work.path() / "drive" / "journal", "kestova_batch.journal");
        start();
        if (fails_once) {
            EXPECT_EQ(status(), QStringLiteral("加载中断记录时出错: ") +
                                    QString::fromStdString(test::system_text(EIO)));
            EXPECT_FALSE(app->last_operation);
            start();  // the drive answers now
        }
        EXPECT_EQ(status(), "上次重命名未完成，已恢复 1 个文件的撤销记录");
        EXPECT_EQ(app->last_operation, (UndoRecord{{{"photos/a", "photos/p_a"}}, "photos", 1}));
        app.reset();
        fs::remove("kestova_batch.journal");
    }
}

// A journal left at start-up is a batch cut off by a crash.
TEST_F(LongRunTest, AJournalAtStartBecomesTheUndoRecord) {
    const std::string d = "photos";
    work.write("kestova_undo.pkl", encode_undo_record({{{"/old/a", "/old/x_a"}}, "/old", 1}));
    fs::rename(photos / "a", photos / "p_a");
    fs::rename(photos / "b", photos / "p_b");
    work.write(
        "kestova_batch.journal",
        encode_undo_record({{{d + "/a", d + "/p_a"}, {d + "/b", d + "/p_b"}, {d + "/c", d + "/p_c"}}, d, 3}));
    testing::internal::CaptureStdout();
    start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status(), "上次重命名未完成，已恢复 2 个文件的撤销记录");
    // Cut off after its second file: it counts the two it reached, not the plan's three.
    const UndoRecord expected{{{d + "/a", d + "/p_a"}, {d + "/b", d + "/p_b"}}, d, 2};
    EXPECT_EQ(app->last_operation, expected);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, expected);
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    EXPECT_TRUE(app->undo_button->isEnabled());
}

// Cancelled with no file failed, the record holds the renamed pairs and no
// more: not the whole plan that the journal holds.
TEST_F(LongRunTest, ACancelledBatchWithoutFailuresStoresExactlyWhatItRenamed) {
    start();
    preview();
    const std::vector<NativeString> plan = app->preview_info->files.to_vector();
    dialogs->answers = {true};
    dialogs->cancel_before = 2;
    app->confirm_and_rename();
    EXPECT_EQ(status(), "已取消: 成功重命名 2 个文件，3 个文件未处理");
    const UndoRecord expected{
        {{"photos/" + plan[0], "photos/p_" + plan[0]}, {"photos/" + plan[1], "photos/p_" + plan[1]}},
        "photos",
        2};
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, expected);
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
}

// The journal is on the disk, holding the whole plan, before the first rename
// of the window's own batch: a crash then can still be undone.
TEST_F(LongRunTest, TheWindowsBatchHasItsJournalOnTheDiskBeforeItsFirstRename) {
    start();
    preview();
    std::optional<UndoLoad> at_first_file;
    dialogs->before_file = [&](std::size_t done) {
        if (done == 0) at_first_file = read_batch_journal("kestova_batch.journal");
        EXPECT_EQ(names().size(), 5u);
    };
    dialogs->answers = {true};
    app->confirm_and_rename();
    ASSERT_TRUE(at_first_file);
    ASSERT_TRUE(at_first_file->record) << at_first_file->error.value_or("no journal");
    EXPECT_EQ(at_first_file->record->operations.size(), 5u);
    EXPECT_EQ(names(), (std::vector<std::string>{"p_a", "p_b", "p_c", "p_d", "p_e"}));
}

// When every file was renamed, the journal becomes the record by a rename; a
// record file that is a link stays one, and the file it names gets the record.
TEST_F(LongRunTest, AnUndoRecordThatIsALinkStaysALinkWhenEveryFileWasRenamed) {
    fs::create_directory("kept");
    fs::create_symlink("kept/undo.pkl", "kestova_undo.pkl");
    start();
    preview();
    dialogs->answers = {true};
    app->confirm_and_rename();
    EXPECT_EQ(status(), "✓ 成功重命名 5 个文件");
    EXPECT_TRUE(fs::is_symlink("kestova_undo.pkl"));
    EXPECT_EQ(load_undo_record("kept/undo.pkl").record, app->last_operation);
}

// A batch whose record this program could not read back is not started.
TEST_F(LongRunTest, ABatchWhoseRecordWouldPassTheLimitIsRefusedBeforeAnyRename) {
    start();
    preview();
    app->record_limit = 100;
    dialogs->answers = {true, true};
    app->confirm_and_rename();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "错误");
    EXPECT_TRUE(dialogs->shown[0].text.startsWith("这次重命名的撤销记录过大 ("));
    EXPECT_TRUE(dialogs->shown[0].text.endsWith(" B)，无法保存。请分批处理。"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
}

// As large as the record of a real batch of 100,000 files in a folder with a
// long path: it is read back at the next start.
TEST_F(LongRunTest, TheRecordOfAHundredThousandFilesIsReadBackAtTheNextStart) {
    const std::string folder = "/home/lin/" + std::string(180, 'p');
    UndoRecord record{{}, folder, 100'000};
    for (int i = 0; i < 100'000; ++i) {
        const std::string name = "IMG_2024_" + std::to_string(i) + ".jpg";
        record.operations.push_back(folder + "/" + name, folder + "/trip_" + name);
    }
    ASSERT_TRUE(save_undo_record("kestova_undo.pkl", record));
    ASSERT_GT(fs::file_size("kestova_undo.pkl"), 40'000'000u);
    start();
    ASSERT_TRUE(app->last_operation);
    EXPECT_EQ(app->last_operation->operations.size(), 100'000u);
    EXPECT_TRUE(app->undo_button->isEnabled());
}

// A full disk, or here a folder where the record goes: the record serves this
// run from memory, and the journal stays for the next start to recover again.
TEST_F(LongRunTest, TheJournalStaysUntilItsRecordIsStored) {
    fs::rename(photos / "a", photos / "p_a");
    const UndoRecord journal{{{"photos/a", "photos/p_a"}, {"photos/b", "photos/p_b"}}, "photos", 2};
    work.write("kestova_batch.journal", encode_undo_record(journal));
    fs::create_directory("kestova_undo.pkl");
    const UndoRecord recovered{{{"photos/a", "photos/p_a"}}, "photos", 1};
    for (int run = 0; run < 2; ++run) {
        start();
        EXPECT_EQ(status(), "上次重命名未完成，已恢复 1 个文件的撤销记录") << run;
        EXPECT_EQ(app->last_operation, recovered) << run;
        EXPECT_TRUE(fs::exists("kestova_batch.journal")) << run;
    }
    fs::remove("kestova_undo.pkl");
    start();
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, recovered);
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
}

// A record that cannot be stored after a batch (here a folder in its place)
// is said at once, in a box and the status line; the undo then lives in this
// window, and its button works.
TEST_F(LongRunTest, ARecordThatCannotBeStoredAfterABatchIsSaidAtOnce) {
    batch_whose_record_cannot_be_stored();
    const QString said =
        QStringLiteral("撤销记录无法保存（%1）；关闭程序后将无法撤销本次重命名，请勿关闭窗口")
            .arg(QString::fromStdString(test::system_text(EISDIR)));
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].title, "撤销记录无法保存");
    EXPECT_EQ(dialogs->shown[1].text, said);
    EXPECT_EQ(status(), QStringLiteral("✓ 成功重命名 5 个文件；") + said);
    EXPECT_TRUE(app->undo_button->isEnabled());
    EXPECT_TRUE(fs::exists("kestova_batch.journal"));  // the next start recovers from it
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_EQ(status(), "✓ 成功撤销 5 个文件");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// The next start after such a batch tells what happened: the batch ended,
// its record was not stored, and it is recovered from the journal.
TEST_F(LongRunTest, ABatchWhoseRecordWasNotStoredIsToldAsFinishedAtTheNextStart) {
    batch_whose_record_cannot_be_stored();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    // The journal still tells its folder (its trailer is back after the move failed).
    std::string error;
    const auto journal = DataFileStream::open("kestova_batch.journal", UINT64_MAX, error);
    ASSERT_TRUE(journal) << error;
    EXPECT_TRUE(read_journal_trailer(*journal).identity.stamped);
    app.reset();
    fs::remove("kestova_undo.pkl");
    start();
    EXPECT_EQ(status(), "上次重命名已完成，但撤销记录未能保存；已从中断记录恢复 5 个文件的撤销记录");
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_EQ(status(), "✓ 成功撤销 5 个文件");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// A batch on a drive that is away at start-up: nothing is spent, and once the
// drive is back the next start recovers as usual.
TEST_F(LongRunTest, AJournalWhoseFolderIsAwayIsKeptWithTheRecordBefore) {
    const UndoRecord before{{{"/old/a", "/old/x_a"}}, "/old", 1};
    work.write("kestova_undo.pkl", encode_undo_record(before));
    fs::rename(photos / "a", photos / "p_a");
    const std::string folder = (work.path() / "photos").string();
    work.write("kestova_batch.journal",
               encode_undo_record(
                   {{{folder + "/a", folder + "/p_a"}, {folder + "/b", folder + "/p_b"}}, folder, 2}));
    fs::rename(photos, work.path() / "unplugged");
    start();
    EXPECT_EQ(status(),
              QStringLiteral("上次重命名未完成，但文件夹 %1 现在无法访问；连接后重新启动即可恢复撤销记录")
                  .arg(QString::fromStdString(folder)));
    EXPECT_EQ(app->last_operation, before);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, before);
    // It waits in the history, so the next batch's journal takes its name.
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    ASSERT_EQ(app->history->entries().size(), 2u);
    EXPECT_EQ(app->history->entries()[1].state, EntryState::waiting);

    fs::rename(work.path() / "unplugged", photos);
    start();
    EXPECT_EQ(status(), "上次重命名未完成，已恢复 1 个文件的撤销记录");
    // The cut batch came after the one before: its undo comes first.
    EXPECT_EQ(app->last_operation, (UndoRecord{{{folder + "/a", folder + "/p_a"}}, folder, 1}));
    EXPECT_EQ(app->history->entries()[0].state, EntryState::undoable);
}

TEST_F(LongRunTest, AJournalWithNothingDoneOrDamagedLeavesTheRecordBefore) {
    const UndoRecord before{{{"/old/a", "/old/x_a"}}, "/old", 1};
    struct Case {
        const char* name;
        std::string journal;
        std::string line;
    };
    const Case cases[] = {
        {"nothing done", encode_undo_record({{{"photos/a", "photos/p_a"}}, "photos", 1}), ""},
        {"damaged", "\x80\x04\x7d", "加载中断记录时出错: "},
    };
    for (const Case& c : cases) {
        work.write("kestova_undo.pkl", encode_undo_record(before));
        work.write("kestova_batch.journal", c.journal);
        testing::internal::CaptureStdout();
        start();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.starts_with(c.line)) << c.name << ": " << out;
        EXPECT_EQ(out.empty(), c.line.empty()) << c.name;
        EXPECT_EQ(app->last_operation, before) << c.name;
        EXPECT_EQ(status(), "就绪") << c.name;
        EXPECT_FALSE(fs::exists("kestova_batch.journal")) << c.name;
    }
}

// A start under a container's memory limit: a journal or record too large
// for the memory this process may use is not read, and is kept for a start
// that can; the status line says why there is no undo.
TEST_F(LongRunTest, WhatThisStartCannotReadIsKeptAndTold) {
    const std::string folder = (work.path() / "photos").string();
    UndoRecord large{{}, folder, 0};
    for (int i = 0; i < 200'000; ++i) {
        const std::string name = std::string(150, 'n') + std::to_string(i);
        large.operations.push_back(folder + "/" + name, folder + "/p_" + name);
    }
    ASSERT_TRUE(save_undo_record("big", large));  // about 70 MB
    const auto big = fs::file_size("big");
    struct Case {
        const char* file;
        const char* line;
    };
    for (const Case& c : {Case{"kestova_batch.journal", "加载中断记录时出错: "},
                          Case{"kestova_undo.pkl", "加载撤销信息时出错: "}}) {
        for (const char* name : {"kestova_batch.journal", "kestova_undo.pkl", "kestova_history"})
            fs::remove_all(name);
        fs::copy_file("big", c.file);
        const std::string outcome = test::in_child([&] {
            if (!test::join_memory_cgroup(std::uint64_t{100} << 20)) return std::string("no group");
            start();
            return status().toStdString() + (app->last_operation ? " with undo" : " without undo");
        });
        if (outcome == "no group") GTEST_SKIP() << "no memory control group can be made here";
        EXPECT_TRUE(outcome.starts_with(std::string(c.line) + "文件有 " + std::to_string(big) +
                                        " 字节，超过这次启动以可用内存能读取的 52428800 字节；文件已保留"))
            << outcome;
        EXPECT_TRUE(outcome.ends_with(" without undo")) << outcome;
        // A journal waits as the history's one entry, a record stays the record.
        const std::string kept =
            c.file == std::string("kestova_undo.pkl") ? c.file : "kestova_history/1.journal";
        EXPECT_EQ(std::system(("cmp -s big " + kept).c_str()), 0) << kept << " changed";
    }
}

// An undo killed part-way, in a process of its own: the next start takes
// the files already given back out of the record, and the undo of the rest
// neither repeats nor reports them.
TEST_F(LongRunTest, AnUndoKilledPartWayGoesOnWithTheRest) {
    start();
    preview();
    dialogs->answers = {true};
    app->confirm_and_rename();
    ASSERT_EQ(names(), (std::vector<std::string>{"p_a", "p_b", "p_c", "p_d", "p_e"}));
    const std::string outcome = test::in_child([&] {
        dialogs->before_file = [](std::size_t done) {
            if (done == 2) ::raise(SIGKILL);
        };
        dialogs->answers = {true};
        app->undo_last_operation();
        return std::string("not killed");
    });
    EXPECT_TRUE(outcome.starts_with("child failed")) << outcome;
    const std::vector<std::string> after_kill = names();
    const auto given_back = std::count_if(after_kill.begin(), after_kill.end(),
                                          [](const std::string& name) { return !name.starts_with("p_"); });
    ASSERT_EQ(given_back, 2);
    start();
    EXPECT_EQ(status(), "上次撤销未完成，2 个文件已恢复原名，其余 3 个文件仍可撤销");
    EXPECT_EQ(app->last_operation->operations.size(), 3u);
    EXPECT_FALSE(fs::exists("kestova_undo.journal"));
    dialogs->answers = {true};
    dialogs->shown.clear();
    app->undo_last_operation();
    EXPECT_EQ(dialogs->shown.size(), 1u);  // the question, no warning
    EXPECT_TRUE(dialogs->shown[0].text.startsWith("确认要撤销对 3 个文件的修改吗？"));
    EXPECT_EQ(status(), "✓ 成功撤销 3 个文件");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// An undo killed part-way whose record this start cannot read (no read
// permission for the moment), or whose folder is away: the mark that the undo
// ran waits with the record, and the first start that can use both goes on.
TEST_F(LongRunTest, AnUndosMarkWaitsForARecordItCanReadAndForItsFolder) {
    work.write("photos/p_x", "x");
    const std::string p = photos.string();
    const UndoRecord record{{{p + "/a", p + "/p_a"}, {p + "/x", p + "/p_x"}}, p, 2};  // a came back
    work.write("kestova_undo.pkl", encode_undo_record(record));
    work.write("kestova_undo.journal", "");
    const std::string unreadable = test::as_unprivileged(work.path(), [&] {
        ::chmod("kestova_undo.pkl", 0);
        start();
        const bool kept = fs::exists("kestova_undo.journal") && !app->last_operation;
        ::chmod("kestova_undo.pkl", 0644);
        return std::string(kept ? "mark kept" : "mark lost");
    });
    EXPECT_EQ(unreadable, "mark kept");
    fs::rename(photos, work.path() / "away");
    start();
    EXPECT_TRUE(fs::exists("kestova_undo.journal"));
    EXPECT_EQ(app->last_operation, record);
    fs::rename(work.path() / "away", photos);
    start();
    EXPECT_EQ(status(), "上次撤销未完成，1 个文件已恢复原名，其余 1 个文件仍可撤销");
    EXPECT_EQ(app->last_operation, (UndoRecord{{{p + "/x", p + "/p_x"}}, p, 1}));
    EXPECT_FALSE(fs::exists("kestova_undo.journal"));
}

// A cut batch's folder that may or may not be its own (other numbers, none of
// its stamped files there to tell, as after a card was put back): the user is
// asked before anything is recovered; no keeps the journal for later.
TEST_F(LongRunTest, AFolderThatMayNotBeTheBatchsOwnIsRecoveredOnlyOnYes) {
    // The first four files and the last four that exist are stamped: the fifth is not.
    const PreviewPlan plan{"photos", "p", "_", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}};
    ASSERT_TRUE(write_batch_journal("kestova_batch.journal", plan, 9));
    fs::rename(photos, work.path() / "old photos");
    work.write("photos/p_e", "e");  // only the fifth file is to be seen
    for (const bool yes : {false, true}) {
        work.write("kestova_config.json", "{}");
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<test::ScriptedDialogs>();
        scripted->answers = {yes};
        dialogs = scripted.get();
        app = std::make_unique<KestovaApp>(root.get(), std::move(scripted));
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].title, "恢复撤销记录");
        EXPECT_TRUE(dialogs->shown[0].text.contains("9 个文件")) << dialogs->shown[0].text.toStdString();
        EXPECT_FALSE(fs::exists("kestova_batch.journal"));
        // No keeps it waiting in the history; the next start asks again.
        EXPECT_EQ(fs::exists("kestova_history/1.journal"), !yes);
        EXPECT_EQ(app->last_operation.has_value(), yes);
    }
    EXPECT_EQ(app->last_operation->operations, (PathPairs{{"photos/e", "photos/p_e"}}));
}

// A long recovery at the start shows itself: the window is up first, and the
// recovery's progress comes over it as a batch's does. Stopped there, it
// keeps the journal for the next start, which recovers it.
TEST_F(LongRunTest, ARecoveryAtTheStartShowsItsProgressOverTheWindow) {
    const PreviewPlan plan{"photos", "p", "_", {"a", "b", "c", "d", "e"}};
    ASSERT_TRUE(write_batch_journal("kestova_batch.journal", plan, 5));
    fs::rename(photos / "a", photos / "p_a");  // then the batch was cut off
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<test::ScriptedDialogs>();
        if (stop) scripted->cancel_before = 2;
        bool window_up = false;
        scripted->before_file = [this, &window_up](std::size_t) { window_up = root->isVisible(); };
        dialogs = scripted.get();
        app = std::make_unique<KestovaApp>(root.get(), std::move(scripted));
        EXPECT_EQ(dialogs->progress_started,
                  (std::vector<std::pair<QString, std::size_t>>{{"正在恢复上次中断的操作…", 5}}));
        EXPECT_TRUE(window_up);
        EXPECT_EQ(status(),
                  stop ? QStringLiteral("上次重命名未完成，撤销记录的恢复已停止；重新启动即可继续恢复")
                       : QStringLiteral("上次重命名未完成，已恢复 1 个文件的撤销记录"));
        EXPECT_FALSE(fs::exists("kestova_batch.journal"));
        EXPECT_EQ(fs::exists("kestova_history/1.journal"), stop);
        EXPECT_EQ(app->undo_button->isEnabled(), !stop);
        app.reset();
    }
}

QString cannot_store_text(int code) {
    return QStringLiteral(
               "无法在当前文件夹中保存中断记录: %1\n\n"
               "如果继续，程序在重命名过程中意外退出时将无法撤销本次重命名。是否继续？")
        .arg(QString::fromStdString(test::system_text(code)));
}

// A batch whose undo could not outlive the run asks first: no keeps every
// name and the plan, yes renames as usual.
TEST_F(LongRunTest, AJournalThatCannotBeWrittenAsksBeforeRenaming) {
    fs::create_directory("kestova_batch.journal");  // a folder where the journal goes
    start();
    preview();
    dialogs->answers = {true, false};
    app->confirm_and_rename();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].title, "无法保存中断记录");
    EXPECT_EQ(dialogs->shown[1].text, cannot_store_text(EISDIR));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(app->preview_info);
    EXPECT_FALSE(app->last_operation);

    dialogs->answers = {true, true};
    app->confirm_and_rename();
    EXPECT_EQ(status(), "✓ 成功重命名 5 个文件");
    EXPECT_EQ(names(), (std::vector<std::string>{"p_a", "p_b", "p_c", "p_d", "p_e"}));
    EXPECT_TRUE(app->last_operation);
}

// Yes to a batch without its journal, then a batch that renames nothing: the
// earlier batch keeps its undo, also after a restart.
TEST_F(LongRunTest, ABatchWithoutJournalThatRenamesNothingKeepsTheEarlierUndo) {
    const UndoRecord earlier{{{"/old/a", "/old/x_a"}}, "/old", 1};
    work.write("kestova_undo.pkl", encode_undo_record(earlier));
    fs::create_directory("kestova_batch.journal");  // a folder where the journal goes
    start();
    preview();
    for (const NativeView name : app->preview_info->files)
        work.write("photos/p_" + NativeString(name), "taken");
    dialogs->answers = {true, true};
    app->confirm_and_rename();
    ASSERT_EQ(dialogs->shown[1].title, "无法保存中断记录");
    EXPECT_EQ(status(), "重命名完成: 0 成功, 5 失败");
    EXPECT_EQ(app->last_operation, earlier);
    start();
    EXPECT_EQ(app->last_operation, earlier);
}

// A record this start could not read (here: no permission to it) is the only
// way back for its batch: the next batch asks nothing about it and moves it
// into the history unread, byte for byte.
TEST_F(LongRunTest, ARecordThisStartCouldNotReadIsKeptInTheHistoryByTheNextBatch) {
    const std::string kept = encode_undo_record({{{"/old/a", "/old/x_a"}}, "/old", 1});
    const std::string outcome = test::as_unprivileged(work.path(), [&] {
        std::ofstream("kestova_undo.pkl") << kept;
        ::chmod("kestova_undo.pkl", 0);
        start();
        preview();
        dialogs->answers = {true};
        app->confirm_and_rename();
        std::string result = dialogs->shown[0].title.toStdString() + " " +
                             std::to_string(dialogs->shown.size()) + " " + names()[0] + "\n";
        ::chmod("kestova_history/1.pkl", 0644);
        result += load_undo_record("kestova_undo.pkl").record->operations.size() == 5 ? "new record" : "?";
        result += test::read_file("kestova_history/1.pkl").starts_with(kept) ? ", kept" : ", lost";
        app.reset();
        return result;
    });
    EXPECT_EQ(outcome, "确认操作 1 p_a\nnew record, kept");
}

#ifdef __linux__
// The threads of this process whose file table holds a descriptor of the folder.
std::set<std::string> threads_holding(const fs::path& folder) {
    std::set<std::string> holders;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec))
        for (const auto& fd : fs::directory_iterator(task.path() / "fd", ec))
            if (fs::read_symlink(fd.path(), ec) == folder) holders.insert(task.path().filename());
    return holders;
}

// The preview's look through a local folder, and the check before a batch,
// run beside the window in a file table of their own, where each call costs
// what a lone program's does: what they open never shows in the window's table.
TEST_F(LongRunTest, ThePreviewAndTheCheckRunBesideTheWindowWithAFileTableOfTheirOwn) {
    const fs::path many = work.path() / "many";
    fs::create_directory(many);
    start();
    const std::string window = std::to_string(::gettid());
    bool apart = false, shared = false;
    int looks = 0;
    dialogs->scan_watch = [&] {
        ++looks;
        const std::set<std::string> holders = threads_holding(many);
        apart = apart || (!holders.empty() && !holders.contains(window));
        shared = shared || holders.contains(window);
    };
    app->folder_var->set(QString::fromStdString(many.string()));
    app->prefix_var->set(QStringLiteral("p"));
    // The window looks at the run every 40 ms: a folder large enough that it
    // looks while the preview holds the folder open (not only between its steps).
    int files = 0;
    for (int more = 50000; (looks < 2 || !apart) && files < 800000; more = 3 * files) {
        for (int i = files; i < files + more; ++i) std::ofstream(many / ("f" + std::to_string(i)));
        files += more;
        looks = 0;
        apart = shared = false;
        app->generate_preview();
        ASSERT_EQ(status(), QString("预览生成完成，共 %1 个文件").arg(files));
    }
    EXPECT_TRUE(apart && !shared) << "the preview of " << files << " files, " << looks << " looks";
    // The check is one listing, quicker than the preview: asked again until the
    // window has looked during one, the folder made larger where it never does.
    apart = false;
    for (int tries = 0; tries < 20 && !apart; ++tries) {
        if (tries > 0 && tries % 5 == 0 && files < 800000) {
            for (int i = files; i < 3 * files; ++i) std::ofstream(many / ("f" + std::to_string(i)));
            files *= 3;
            app->generate_preview();
            ASSERT_EQ(status(), QString("预览生成完成，共 %1 个文件").arg(files));
            apart = false;
        }
        dialogs->answers = {false};
        app->confirm_and_rename();
        ASSERT_EQ(dialogs->shown.back().title, "确认操作");
    }
    EXPECT_TRUE(apart && !shared) << "the check before a batch of " << files
                                  << " files (seen apart: " << apart << ", in the window's table: " << shared
                                  << ")";
}
#endif

// The working folder is read-only for a user without privileges. Where the
// record cannot be stored either (none there, or one not writable), the undo
// would die with the window: the question says so. Where the record can be
// rewritten in place, only a crash would cost the undo.
TEST_F(LongRunTest, AReadOnlyWorkingFolderAsksBeforeRenaming) {
    for (const std::string record : {"none", "writable", "read-only"}) {
        SCOPED_TRACE(record);
        const bool writable_record = record == "writable";
        for (const auto& entry : fs::directory_iterator(work.path())) fs::remove_all(entry.path());
        for (const char* name : {"a", "b", "c", "d", "e"}) work.write(std::string("photos/") + name, name);
        const std::string outcome = test::as_unprivileged(work.path(), [&] {
            if (record != "none") std::ofstream("kestova_undo.pkl") << encode_undo_record({{}, "/x", 0});
            if (record == "read-only") ::chmod("kestova_undo.pkl", 0444);
            ::chmod(work.path().c_str(), 0555);
            start();
            preview();
            dialogs->answers = {true, false};
            app->confirm_and_rename();
            std::string result = dialogs->log_text().toStdString() +
                                 "after no: " + std::to_string(names().size()) + " " + names()[0] +
                                 (app->preview_info ? " plan kept" : " plan gone") + "\n";
            dialogs->answers = {true, true};
            app->confirm_and_rename();
            result += "after yes: " + names()[0] + " " + status().toStdString();
            app.reset();
            ::chmod(work.path().c_str(), 0755);
            return result;
        });
        const QString question = writable_record
                                     ? QStringLiteral("无法保存中断记录: ") + cannot_store_text(EACCES)
                                     : QStringLiteral(
                                           "无法保存撤销记录: 无法在当前文件夹中保存撤销记录: %1\n\n"
                                           "如果继续，关闭程序后将无法撤销本次重命名。是否继续？")
                                           .arg(QString::fromStdString(test::system_text(EACCES)));
        // Where the record cannot be stored either, the batch's end says so at once.
        const QString lost =
            writable_record
                ? QString()
                : QStringLiteral("；撤销记录无法保存（%1）；关闭程序后将无法撤销本次重命名，请勿关闭窗口")
                      .arg(QString::fromStdString(test::system_text(EACCES)));
        EXPECT_EQ(
            QString::fromStdString(outcome),
            QStringLiteral("确认操作: 确认要将 5 个文件重命名吗？\n文件夹: photos\n\n格式: p_原文件名\n") +
                question + QStringLiteral("\nafter no: 5 a plan kept\nafter yes: p_a ✓ 成功重命名 5 个文件") +
                lost);
        if (writable_record) {
            EXPECT_EQ(load_undo_record((work.path() / "kestova_undo.pkl").string()).record->operations.size(),
                      5u);
        }
    }
}

// After "yes" to a batch whose undo cannot be stored, no earlier record may
// pass for this batch's at the next start: here a working folder that takes
// no change, on a full disk. The earlier batch stays an entry of its own,
// its question naming its own folder, or is cleared where it cannot move.
TEST_F(LongRunTest, AnsweringYesLeavesNoStaleRecordOnAFullReadOnlyDisk) {
    const fs::path small = work.path() / "small";
    if (!mount_small_disk(small)) GTEST_SKIP() << "no mount namespace here";
    for (const char* name : {"a", "b", "c"}) work.write(std::string("small/photos/") + name, name);
    work.write("small/kestova_undo.pkl", encode_undo_record({{{"/old/a", "/old/x_a"}}, "/old", 1}));
    fill(small / "filler");
    const test::WorkingDirectory inside(small);
    const std::string outcome = test::as_unprivileged(small, [&] {
        ::chmod(small.c_str(), 0555);
        start();
        std::string result = app->last_operation ? "old record; " : "no record; ";
        app->folder_var->set(QStringLiteral("photos"));
        app->prefix_var->set(QStringLiteral("p"));
        app->generate_preview();
        dialogs->answers = {true, true};
        app->confirm_and_rename();
        result += status().toStdString() + "; ";
        start();
        const bool old = app->last_operation && app->last_operation->folder == "/old";
        const bool as_itself = !app->last_operation || (old && app->undo_button->toolTip().contains("/old"));
        result += as_itself ? "no record taken for this batch's" : "the old record as this batch's";
        return result;
    });
    EXPECT_EQ(outcome,
              "old record; ✓ 成功重命名 3 个文件；撤销记录无法保存（" + test::system_text(ENOSPC) +
                  "）；关闭程序后将无法撤销本次重命名，请勿关闭窗口; no record taken for this batch's");
    ::umount2(small.c_str(), MNT_DETACH);
}

// A nearly full card as the working folder: room for the settings and an
// empty file, not for a batch's journal or record. The batch asks the question
// that says the undo dies with the window, before anything is renamed; yes
// renames, says at once that the record was not stored, and the undo still
// works in this window.
TEST_F(LongRunTest, ANearlyFullDiskAsksTheStrongerQuestionBeforeRenaming) {
    const test::CardReader card_reader;
    test::TempDir card_dir;
    const fs::path image = card_dir.path() / "card.img", card = card_dir.path() / "card";
    if (!test::make_image(image, "ext4")) GTEST_SKIP() << "no mkfs.ext4";
    fs::create_directory(card);
    const test::Card mounted(image, card, "ext4");
    if (!mounted.in()) GTEST_SKIP() << "no loop devices here";
    const test::WorkingDirectory inside(card);
    // Long names: the record takes far more than the room left.
    const std::string many = (work.path() / "many").string();
    fs::create_directory(many);
    for (int i = 0; i < 2000; ++i)
        std::ofstream(many + "/" + std::string(80, 'n') + std::to_string(i) + ".jpg");
    // The room left: what a file of 48 KiB held, once the rest is taken.
    std::ofstream(card / "slack") << std::string(48 * 1024, 's');
    fill(card / "filler");
    fs::remove(card / "slack");
    const std::string no_room = test::system_text(ENOSPC);
    start();
    preview_and_run(QString::fromStdString(many), QStringLiteral("p"), {true, false});
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].title, "无法保存撤销记录");
    EXPECT_EQ(dialogs->shown[1].text, QStringLiteral("无法在当前文件夹中保存撤销记录: %1\n\n"
                                                     "如果继续，关闭程序后将无法撤销本次重命名。是否继续？")
                                          .arg(QString::fromStdString(no_room)));
    EXPECT_TRUE(fs::exists(many + "/" + std::string(80, 'n') + "0.jpg"));
    // Nothing of the held room is left behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(card)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "kestova_config.json", "lost+found"}));

    dialogs->shown.clear();
    dialogs->answers = {true, true};
    app->confirm_and_rename();
    const QString lost =
        QStringLiteral("撤销记录无法保存（%1）；关闭程序后将无法撤销本次重命名，请勿关闭窗口")
            .arg(QString::fromStdString(no_room));
    EXPECT_EQ(status(), QStringLiteral("✓ 成功重命名 2000 个文件；") + lost);
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[2].title, "撤销记录无法保存");
    EXPECT_EQ(dialogs->shown[2].text, lost);
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_TRUE(fs::exists(many + "/" + std::string(80, 'n') + "0.jpg")) << status().toStdString();
}

// A card with its write-protect switch on (a read-only mount), and a folder
// this user may not write: the preview says so, and the batch renames
// nothing and asks nothing, instead of failing every file alike.
TEST_F(LongRunTest, AFolderThatTakesNoRenameIsToldBeforeTheBatch) {
    const QString told = QStringLiteral("文件夹是只读的（例如存储卡的写保护开关已打开），无法重命名");
    const auto try_batch = [&](const fs::path& folder) {
        start();
        app->folder_var->set(QString::fromStdString(folder.string()));
        app->prefix_var->set(QStringLiteral("p"));
        app->generate_preview();
        std::string result = app->preview_text->toPlainText().contains(QStringLiteral("警告: ") + told)
                                 ? "warned; "
                                 : "not warned; ";
        dialogs->answers = {true};
        dialogs->shown.clear();
        app->confirm_and_rename();
        result += dialogs->log_text().toStdString();
        app.reset();
        return result;
    };
    const std::string expected = "warned; 错误: " + told.toStdString() + "\n";
    const fs::path card = work.path() / "card";
    if (!mount_small_disk(card)) GTEST_SKIP() << "no mount namespace here";
    work.write("card/DSC_0001.JPG", "photo");
    ASSERT_EQ(::mount(nullptr, card.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(try_batch(card), expected);
    EXPECT_TRUE(fs::exists(card / "DSC_0001.JPG"));
    ::umount2(card.c_str(), MNT_DETACH);
    // No right to write the folder: as a user without privileges.
    const std::string outcome = test::as_unprivileged(work.path(), [&] {
        ::chmod(photos.c_str(), 0555);
        std::string result = try_batch(photos);
        ::chmod(photos.c_str(), 0755);
        return result;
    });
    EXPECT_EQ(outcome, expected);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// An undo killed part-way, found at a start on a full disk: the shorter record
// may not be storable then, but the undo is never lost; once there is room, a
// start stores it. When nothing is left, the line says only what came back.
TEST_F(LongRunTest, AnUndoCutOffOnAFullDiskKeepsItsRecord) {
    const fs::path small = work.path() / "small";
    if (!mount_small_disk(small)) GTEST_SKIP() << "no mount namespace here";
    const test::WorkingDirectory inside(small);
    work.write("small/photos/a", "a");  // given back before the kill
    work.write("small/photos/p_b", "b");
    work.write("small/photos/p_c", "c");
    const UndoRecord whole{
        {{"photos/a", "photos/p_a"}, {"photos/b", "photos/p_b"}, {"photos/c", "photos/p_c"}}, "photos", 3};
    const UndoRecord rest{{{"photos/b", "photos/p_b"}, {"photos/c", "photos/p_c"}}, "photos", 2};
    work.write("small/kestova_undo.pkl", encode_undo_record(whole));
    work.write("small/kestova_undo.journal", "");
    fill(small / "filler");
    const QString cut = QStringLiteral("上次撤销未完成，1 个文件已恢复原名，其余 2 个文件仍可撤销");
    start();
    EXPECT_EQ(status(), cut);
    EXPECT_EQ(app->last_operation, rest);
    const auto stored = load_undo_record("kestova_undo.pkl").record;
    ASSERT_TRUE(stored) << "the full disk cost the record";
    // Either the shorter record made it, or the old one and the mark wait for a start with room.
    EXPECT_TRUE(*stored == rest || (*stored == whole && fs::exists("kestova_undo.journal")));
    fs::remove(small / "filler");
    start();
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, rest);
    EXPECT_FALSE(fs::exists("kestova_undo.journal"));
    // Everything given back by an undo that was then killed: nothing left to offer.
    fs::rename("photos/p_b", "photos/b");
    fs::rename("photos/p_c", "photos/c");
    work.write("small/kestova_undo.journal", "");
    start();
    EXPECT_EQ(status(), QStringLiteral("上次撤销未完成，2 个文件已恢复原名"));
    EXPECT_FALSE(app->last_operation);
    EXPECT_FALSE(fs::exists("kestova_undo.pkl"));
    ::umount2(small.c_str(), MNT_DETACH);
}

// An undo that runs to its end with one file it could not give back (its old
// name taken since), on a disk that fills while it runs: the shorter record
// is not stored, and the next start says the undo ended, not that it was cut off.
TEST_F(LongRunTest, AnUndoThatEndedWithoutStoringWhatItLeftIsNotCalledCutOff) {
    const fs::path small = work.path() / "small";
    if (!mount_small_disk(small)) GTEST_SKIP() << "no mount namespace here";
    const test::WorkingDirectory inside(small);
    for (const char* name : {"p_a", "p_b", "p_c", "c"}) work.write(std::string("small/photos/") + name, name);
    const UndoRecord whole{
        {{"photos/a", "photos/p_a"}, {"photos/b", "photos/p_b"}, {"photos/c", "photos/p_c"}}, "photos", 3};
    work.write("small/kestova_undo.pkl", encode_undo_record(whole));
    start();
    app->history->set_step_hook([&](std::string_view step) {
        if (step == "undo marked") fill(small / "filler");
    });
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_EQ(dialogs->shown.back().title, "撤销部分成功");
    app.reset();
    start();
    EXPECT_EQ(status(), QStringLiteral(
                            "上次撤销已完成，但撤销记录未能更新；2 个文件已恢复原名，其余 1 个文件仍可撤销"));
    EXPECT_EQ(app->last_operation, (UndoRecord{{{"photos/c", "photos/p_c"}}, "photos", 1}));
    ::umount2(small.c_str(), MNT_DETACH);
}

// The real progress dialog in the real window: it shows once a run has taken
// longer than its delay, and its cancel button stops the run.
class RealProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 50; ++i) work.write("photos/f" + std::to_string(i), "x");
        root = std::make_unique<QWidget>();
        app = std::make_unique<KestovaApp>(root.get());
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
        app->folder_var->set(QStringLiteral("photos"));
        app->prefix_var->set(QStringLiteral("p"));
        app->generate_preview();
    }
    // Answers the question yes, then watches for the progress dialog.
    void run_batch(bool cancel) {
        watch_while(cancel ? "正在重命名文件…" : "", [this] { app->confirm_and_rename(); });
    }
    // Cancels the dialog whose label starts with `cancel`, when not empty.
    void watch_while(const QString& cancel, const std::function<void()>& run) {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Yes)->click();
            if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
                seen_label = progress->labelText();
                seen_bar_text = progress->findChild<QProgressBar*>()->isTextVisible();
                if (!cancel.isEmpty() && seen_label.startsWith(cancel))
                    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            }
        });
        watch.start(0);
        run();
    }
    QtDialogs& real_dialogs() { return static_cast<QtDialogs&>(*app->dialogs); }
    // Cancels a preview of the folder in the field as soon as its dialog shows:
    // the preview of "photos" made in SetUp stays, with its text and status.
    void cancel_preview_and_expect_the_earlier_one() {
        app->prefix_var->set(QStringLiteral("q"));
        const QString text = app->preview_text->toPlainText();
        const QString status = root->findChild<QLabel*>("status_label")->text();
        watch_while("正在生成预览…", [this] { app->generate_preview(); });
        EXPECT_EQ(seen_label, "正在生成预览…\n已找到 0 个文件");
        EXPECT_EQ(app->preview_info->folder_path, "photos");
        EXPECT_EQ(app->preview_info->prefix, "p");
        EXPECT_EQ(app->preview_info->files.size(), 50u);
        EXPECT_EQ(app->preview_text->toPlainText(), text);
        EXPECT_EQ(root->findChild<QLabel*>("status_label")->text(), status);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    test::TempDir work;
    test::WorkingDirectory cwd{work.path()};
    std::unique_ptr<QWidget> root;
    std::unique_ptr<KestovaApp> app;
    QString seen_label;
    bool seen_bar_text = false;
};

TEST_F(RealProgressTest, AShortBatchShowsNoDialog) {
    run_batch(false);
    EXPECT_TRUE(seen_label.isEmpty());
    EXPECT_EQ(root->findChild<QLabel*>("status_label")->text(), "✓ 成功重命名 50 个文件");
}

// The undo's own dialog counts up to every file it gave back.
TEST_F(RealProgressTest, ALongUndoCountsUpToTheFilesUndone) {
    run_batch(false);
    real_dialogs().progress_delay = std::chrono::milliseconds(0);
    watch_while("", [this] { app->undo_last_operation(); });
    // The count above the bar, never under its fill.
    EXPECT_EQ(seen_label, "正在撤销…\n50 / 50");
    EXPECT_FALSE(seen_bar_text);
    EXPECT_EQ(root->findChild<QLabel*>("status_label")->text(), "✓ 成功撤销 50 个文件");
}

TEST_F(RealProgressTest, ALongBatchShowsTheDialogAndItsCancelStopsIt) {
    real_dialogs().progress_delay = std::chrono::milliseconds(0);  // every batch counts as long
    run_batch(true);
    EXPECT_EQ(seen_label, "正在重命名文件…\n0 / 50");
    EXPECT_EQ(root->findChild<QLabel*>("status_label")->text(),
              "已取消: 成功重命名 0 个文件，50 个文件未处理");
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path() / "photos"), fs::directory_iterator()), 50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// At the start, a cut batch's folder that holds none of the batch's names (an
// empty card of another camera, a mount point without its drive, here with
// other numbers too) is named another folder without a question: nothing in
// it can be the batch's. The journal waits in the history for the folder's return.
TEST_F(LongRunTest, AFolderHoldingNoneOfTheBatchsNamesIsAnotherWithoutAQuestion) {
    const PreviewPlan plan{"photos", "p", "_", {"a", "b", "c", "d", "e"}};
    ASSERT_TRUE(write_batch_journal("kestova_batch.journal", plan, 5));
    fs::rename(photos / "a", photos / "p_a");  // then the batch was cut off
    fs::rename(photos, work.path() / "away");
    work.write("photos/DSC_0001.JPG", "another camera's photo");
    start({true});
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown[0].text.toStdString();
    EXPECT_EQ(status(), QStringLiteral("上次重命名未完成，但现在的文件夹 photos 不是那次重命名所在的文件夹"
                                       "（例如另一张存储卡）；放回原来的存储卡后重新启动即可恢复撤销记录"));
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    EXPECT_TRUE(fs::exists("kestova_history/1.journal"));
    EXPECT_FALSE(app->last_operation);
    fs::remove_all(photos);
    fs::rename(work.path() / "away", photos);
    start();
    EXPECT_EQ(status(), "上次重命名未完成，已恢复 1 个文件的撤销记录");
    EXPECT_EQ(app->last_operation->operations, (PathPairs{{"photos/a", "photos/p_a"}}));
}

// At the start, a cut batch's folder that is there but not the batch's is
// named so, not as out of reach: other files under its names. Where nothing
// tells a copy from the batch's folder (a drive that keeps no birth times and
// names no serial, here through FUSE) and nothing was renamed in it, the
// journal waits for the folder itself instead of being dropped; where its
// renames are there, the user is asked, as a copy of the cut card holds them too.
TEST_F(LongRunTest, AFolderThatIsThereButNotTheBatchsIsNamedSoAtTheStart) {
    const fs::path card = work.path() / "card", copy = work.path() / "copy", reader = work.path() / "reader";
    work.write("card/a", "photo a");
    work.write("card/b", "photo b");
    ASSERT_EQ(std::system(("cp -rp '" + card.string() + "' '" + copy.string() + "'").c_str()), 0);
    {
        const test::SlowDrive drive(card, reader, 0);
        if (!drive.in()) GTEST_SKIP() << "no FUSE here";
        ASSERT_TRUE(write_batch_journal("kestova_batch.journal",
                                        PreviewPlan{reader.string(), "p", "_", {"a", "b"}}, 2));
    }
    fs::rename(card / "a", card / "p_a");  // then the batch was cut off
    const QString folder = QString::fromStdString(reader.string());
    const QString copy_said =
        QStringLiteral(
            "上次重命名未完成，但文件夹 %1 中没有那次重命名改过名的文件，它可能是原来存储卡的副本；"
            "中断记录已保留，放回原来的存储卡后重新启动即可恢复")
            .arg(folder);
    const QString other_said = QStringLiteral(
                                   "上次重命名未完成，但现在的文件夹 %1 不是那次重命名所在的文件夹"
                                   "（例如另一张存储卡）；放回原来的存储卡后重新启动即可恢复撤销记录")
                                   .arg(folder);
    for (const bool other_photos : {false, true}) {
        if (other_photos) work.write("copy/a", "another card's photo");
        const test::SlowDrive drive(copy, reader, 0);
        ASSERT_TRUE(drive.in());
        start();
        EXPECT_EQ(status(), other_photos ? other_said : copy_said);
        EXPECT_FALSE(fs::exists("kestova_batch.journal"));
        EXPECT_TRUE(fs::exists("kestova_history/1.journal"));  // it waits in the history
        EXPECT_FALSE(app->last_operation);
        app.reset();
    }
    const test::SlowDrive drive(card, reader, 0);
    ASSERT_TRUE(drive.in());
    for (const bool yes : {false, true}) {
        start({yes});
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].title, "恢复撤销记录");
        EXPECT_TRUE(dialogs->shown[0].text.contains(QStringLiteral("也可能是原来存储卡的副本")))
            << dialogs->shown[0].text.toStdString();
        EXPECT_EQ(status(), yes ? QStringLiteral("上次重命名未完成，已恢复 1 个文件的撤销记录") : other_said);
        EXPECT_EQ(fs::exists("kestova_history/1.journal"), !yes);
        EXPECT_EQ(app->last_operation.has_value(), yes);
    }
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    app.reset();
}

// Counts the paint events of the widget it watches.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class SlowDriveTest : public RealProgressTest {
protected:
    static constexpr int kFiles = 1500;
    void SetUp() override {
        RealProgressTest::SetUp();
        for (int i = 0; i < kFiles; ++i) work.write("backing/scan" + std::to_string(i) + ".pdf", "");
        drive = std::make_unique<test::SlowDrive>(work.path() / "backing", work.path() / "stick", 1000);
        if (!drive->in()) GTEST_SKIP() << "no FUSE mounts here";
        app->folder_var->set(QString::fromStdString((work.path() / "stick").string()));
    }
    QString status() const { return root->findChild<QLabel*>("status_label")->text(); }
    std::unique_ptr<test::SlowDrive> drive;
};

// The listing's one long read happens beside the window: it goes on painting
// and its dialog counts the files found. The names it gave as files are not
// asked about again, one slow answer each: no stage of per-name tests shows.
TEST_F(SlowDriveTest, APreviewKeepsTheWindowPaintingAndAsksNoListedNameAgain) {
    PaintCount count(root.get());
    QStringList labels;
    int paints_while_listing = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        root->update();
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (progress == nullptr) return;
        if (labels.isEmpty() || labels.back() != progress->labelText())
            labels.push_back(progress->labelText());
        if (progress->labelText().contains(QStringLiteral("已找到"))) paints_while_listing = count.paints;
    });
    watch.start(10);
    app->generate_preview();

    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front(), "正在生成预览…\n已找到 0 个文件");
    for (const QString& label : labels)
        EXPECT_TRUE(!label.contains(" / ") || label.endsWith("1500 / 1500")) << label.toStdString();
    EXPECT_GE(paints_while_listing, 10) << "the window did not paint while the folder was read";
    EXPECT_EQ(status(), "预览生成完成，共 1500 个文件");
    EXPECT_EQ(app->preview_info->files.size(), std::size_t{kFiles});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Cancelled in the middle of the listing's long read, beside the window.
TEST_F(SlowDriveTest, ACancelledPreviewLeavesTheEarlierOne) { cancel_preview_and_expect_the_earlier_one(); }

// The look before a batch that every file is still there: cancelled, nothing
// is asked, renamed or forgotten.
TEST_F(SlowDriveTest, ACancelledCheckBeforeABatchLeavesEverything) {
    real_dialogs().progress_delay = std::chrono::milliseconds(1000);
    app->generate_preview();
    ASSERT_EQ(app->preview_info->files.size(), std::size_t{kFiles});
    const QString before = status();
    real_dialogs().progress_delay = std::chrono::milliseconds(0);
    watch_while("正在检查文件…", [this] { app->confirm_and_rename(); });
    EXPECT_TRUE(seen_label.startsWith("正在检查文件…\n") && seen_label.endsWith(" / 1500"))
        << seen_label.toStdString();
    EXPECT_TRUE(fs::exists(work.path() / "backing" / "scan0.pdf"));
    EXPECT_EQ(app->preview_info->files.size(), std::size_t{kFiles});
    EXPECT_FALSE(app->last_operation);
    EXPECT_EQ(status(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace kestova
