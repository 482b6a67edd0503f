#include <gtest/gtest.h>
#include <signal.h>
#ifdef __linux__  // mount namespaces
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "journal/batch_journal.hpp"
#include "names/file_identity.hpp"
#include "renaming/undo.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/loopback_share.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class JournalTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string journal = (dir.path() / "kestova_batch.journal").string();
    std::string undo = (dir.path() / "kestova_undo.pkl").string();
    std::string d = (dir.path() / "photos").string();
    PreviewPlan plan{d, "trip", "_", {"a.jpg", "b\xff.jpg"}};
    UndoRecord whole{{{d + "/a.jpg", d + "/trip_a.jpg"}, {d + "/b\xff.jpg", d + "/trip_b\xff.jpg"}}, d, 2};
};

// The plan in the record's format, then the identity of its folder; finished
// whole, the journal becomes exactly the record.
TEST_F(JournalTest, HoldsThePlanInTheRecordsFormatAndItsFolder) {
    fs::create_directory(d);
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    const std::string bytes = read_file(journal);
    EXPECT_TRUE(bytes.starts_with(encode_undo_record(whole)));
    EXPECT_TRUE(bytes.ends_with("KESTOVA-FOLDER-3"));
    EXPECT_EQ(read_batch_journal(journal).record, whole);
    ASSERT_TRUE(finish_batch_journal(journal, undo, whole, true));
    EXPECT_EQ(read_file(undo), encode_undo_record(whole));
    EXPECT_FALSE(write_batch_journal((dir.path() / "missing/j").string(), plan, 2));
}

// A folder that exists but is not the batch's own is taken for one that is
// away: a folder of the same name, a link that points elsewhere now, the
// batch's folder holding no name of the batch. A journal without the identity
// is recovered as before.
TEST_F(JournalTest, AFolderThatIsNotTheBatchsOwnCountsAsAway) {
    dir.write("photos/trip_a.jpg", "A");
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    const std::string old_journal = (dir.path() / "old.journal").string();
    dir.write("old.journal", encode_undo_record(whole));
    fs::rename(d, d + "-away");
    dir.write("photos/trip_a.jpg", "same name, other folder");
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::another_folder);
    EXPECT_EQ(recover_journal(old_journal).kind, JournalRecovery::Kind::recovered);
    fs::remove_all(d);
    dir.write("elsewhere/trip_a.jpg", "A");
    fs::create_directory_symlink(dir.path() / "elsewhere", d);
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::another_folder);
    fs::remove(d);
    fs::rename(d + "-away", d);
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::recovered);
    fs::rename(dir.path() / "photos/trip_a.jpg", dir.path() / "moved");
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::another_folder);
}

// Where no serial tells (a drive that names none), birth times alone tell
// the batch's folder from a copy put in its place, however soon after the
// files the copy was made: this disk keeps them to the nanosecond, not to
// FAT's two seconds.
TEST_F(JournalTest, BirthTimesAloneTellACopyOnADriveThatKeepsThem) {
    dir.write("photos/a.jpg", "A");
    dir.write("photos/b\xff.jpg", "B");
    if (!stamp_of(d + "/a.jpg") || stamp_of(d + "/a.jpg")->born == 0) GTEST_SKIP() << "no birth times here";
    FolderIdentity identity = identity_of_plan(plan);
    identity.serial.reset();
    ASSERT_FALSE(identity.stamps.empty());
    fs::rename(d + "/a.jpg", d + "/trip_a.jpg");  // the batch's first rename
    EXPECT_EQ(judge_folder(d, identity).belongs, Belongs::yes);
    fs::rename(d, d + "-card");
    ASSERT_EQ(std::system(("cp -r --preserve=timestamps '" + d + "-card' '" + d + "'").c_str()), 0);
    EXPECT_EQ(judge_folder(d, identity).belongs, Belongs::no);
}

#ifdef __linux__
// A drive mounted on its folder, away at the next start: the empty mount
// point is no folder of the batch; with the drive back, the batch recovers.
TEST_F(JournalTest, ADrivesEmptyMountPointIsNotItsFolder) {
    dir.write("drive/a.jpg", "A");
    fs::create_directory(d);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here";
    const std::string drive = (dir.path() / "drive").string();
    ASSERT_EQ(::mount(drive.c_str(), d.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    fs::rename(d + "/a.jpg", d + "/trip_a.jpg");
    ASSERT_EQ(::umount2(d.c_str(), MNT_DETACH), 0);
    dir.write("photos/trip_a.jpg", "left on the mount point");
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::another_folder);
    fs::remove(d + "/trip_a.jpg");
    ASSERT_EQ(::mount(drive.c_str(), d.c_str(), nullptr, MS_BIND, nullptr), 0);
    const JournalRecovery back = recover_journal(journal);
    EXPECT_EQ(back.kind, JournalRecovery::Kind::recovered);
    EXPECT_EQ(back.record, (UndoRecord{{{d + "/a.jpg", d + "/trip_a.jpg"}}, d, 1}));
    ::umount2(d.c_str(), MNT_DETACH);
}
#endif

// A journal that is whole but cannot be read at this start is no damaged one.
TEST_F(JournalTest, AJournalTooLargeForThisStartIsUnreadableNotDamaged) {
    fs::create_directory(d);
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    const JournalRecovery found = recover_journal(journal, 10);
    EXPECT_EQ(found.kind, JournalRecovery::Kind::unreadable);
    EXPECT_TRUE(found.error.starts_with("文件有 ")) << found.error;
    dir.write("cut.journal", read_file(journal).substr(0, 30));
    EXPECT_EQ(recover_journal((dir.path() / "cut.journal").string()).kind, JournalRecovery::Kind::damaged);
}

TEST_F(JournalTest, FinishingStoresTheRecordAndRemovesTheJournal) {
    struct Case {
        const char* name;
        UndoRecord record;
        bool whole_plan;
    };
    const Case cases[] = {
        {"every file renamed: the journal becomes the record", whole, true},
        {"some failed: the record is written", UndoRecord{{{d + "/a.jpg", d + "/trip_a.jpg"}}, d, 2}, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(write_batch_journal(journal, plan, 2));
        dir.write("kestova_undo.pkl", "older record");
        EXPECT_TRUE(finish_batch_journal(journal, undo, c.record, c.whole_plan)) << c.name;
        EXPECT_FALSE(fs::exists(journal)) << c.name;
        EXPECT_EQ(load_undo_record(undo).record, c.record) << c.name;
    }
}

TEST_F(JournalTest, ARecordThatCannotBeStoredKeepsTheJournalForTheNextStart) {
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    fs::create_directory(undo);  // no record file can go there
    EXPECT_FALSE(finish_batch_journal(journal, undo, UndoRecord{{}, d, 2}, false));
    EXPECT_TRUE(fs::exists(journal));
}

// The size the batch tells before its first rename is the size it writes, and
// what fits the limit is read back under the same limit: also for names wholly
// outside UTF-8 (GBK), each byte of which is stored as three.
TEST_F(JournalTest, AJournalOverTheLimitIsToldByItsExactSizeAndOneWithinIsReadBack) {
    PreviewPlan long_folder{d + std::string(300, 'x'), "trip", "_", {}};
    for (int i = 0; i < 3000; ++i) long_folder.files.push_back("IMG_" + std::to_string(i) + "\xff.jpg");
    PreviewPlan gbk{d, "\xc2\xc3\xd0\xd0", "_", {}};  // 旅行
    for (int i = 0; i < 3000; ++i)
        gbk.files.push_back("\xd5\xd5\xc6\xac" + std::string(static_cast<std::size_t>(i % 40 + 1), '\xb1'));
    for (const PreviewPlan& big : {long_folder, gbk}) {
        ASSERT_TRUE(write_batch_journal(journal, big, 3000));
        const std::uint64_t size = fs::file_size(journal);
        ASSERT_GT(size, 65536u * 2);  // several frames
        EXPECT_EQ(oversized_journal(big, 3000, size - 1), size);
        EXPECT_EQ(oversized_journal(big, 3000, size), std::nullopt);
        EXPECT_TRUE(load_undo_record(journal, size).record);
        EXPECT_FALSE(load_undo_record(journal, size - 1).record);
    }
    EXPECT_EQ(size_text(2'300'000'000), "2.3 GB");
    EXPECT_EQ(size_text(999), "999 B");
}

// What was carried out: the new name is there and the old one is not, each
// entry taken as itself, links not followed.
TEST_F(JournalTest, CarriedOutPairsAreThoseWhoseNewNameAloneExists) {
    dir.write("photos/trip_done", "renamed");
    dir.write("photos/not_yet", "waiting");
    dir.write("photos/taken", "mine");
    dir.write("photos/trip_taken", "someone else's");
    fs::create_symlink("nowhere", dir.path() / "photos/trip_link");
    fs::create_symlink("nowhere", dir.path() / "photos/old_link");
    const UndoRecord journal_record{{{d + "/done", d + "/trip_done"},
                                     {d + "/not_yet", d + "/trip_not_yet"},
                                     {d + "/taken", d + "/trip_taken"},
                                     {d + "/link", d + "/trip_link"},
                                     {d + "/old_link", d + "/trip_old_link"}},
                                    d,
                                    5};
    const auto done = carried_out(journal_record);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, (UndoRecord{{{d + "/done", d + "/trip_done"}, {d + "/link", d + "/trip_link"}}, d, 5}));
    EXPECT_FALSE(carried_out(UndoRecord{{{d + "/not_yet", d + "/trip_not_yet"}}, d, 1}));
}

// The batch runner in a process of its own; returns its id once it has said
// the given word (what it does next, the test may cut off with SIGKILL).
pid_t start_runner(const fs::path& work, const std::vector<std::string>& args, const char* word) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ready[1], STDOUT_FILENO);
        if (::chdir(work.c_str()) != 0) ::_exit(4);
        std::vector<char*> argv{const_cast<char*>(KESTOVA_BATCH_RUNNER)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(KESTOVA_BATCH_RUNNER, argv.data());
        ::_exit(5);
    }
    ::close(ready[1]);
    std::string said;
    char buffer[64];
    for (ssize_t n;
         said.find(word) == std::string::npos && (n = ::read(ready[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(ready[0]);
    return child;
}

void kill_runner(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// p_b became p_p_b, then b became p_b: the first pair's old name exists again,
// as the second pair's new name, and the first file must still be undoable.
TEST(JournalChain, AChainOfNamesKilledAfterItsRenamesIsRecoveredWhole) {
    test::TempDir dir;
    const fs::path photos = dir.path() / "photos";
    dir.write("photos/b", "file b");
    dir.write("photos/p_b", "file p_b");
    const pid_t runner = start_runner(dir.path(), {photos.string(), "p", "--hold", "p_b", "b"}, "renamed");
    ASSERT_GT(runner, 0);
    kill_runner(runner);
    EXPECT_EQ(read_file(photos / "p_p_b"), "file p_b");
    EXPECT_EQ(read_file(photos / "p_b"), "file b");

    const JournalRecovery found = recover_journal((dir.path() / "kestova_batch.journal").string());
    ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
    const std::string d = photos.string();
    EXPECT_EQ(found.record->operations, (PathPairs{{d + "/p_b", d + "/p_p_b"}, {d + "/b", d + "/p_b"}}));

    // The undo runs from the last pair to the first, so every name comes back.
    const UndoOutcome undone = undo_renames(found.record->operations);
    EXPECT_EQ(undone.success_count, 2u);
    EXPECT_TRUE(undone.failed_operations.empty());
    EXPECT_EQ(read_file(photos / "b"), "file b");
    EXPECT_EQ(read_file(photos / "p_b"), "file p_b");
}

// A drive that is away at start-up, or a folder that cannot be searched, looks
// as if nothing was renamed; the journal says so instead of being spent.
TEST_F(JournalTest, AFolderThatCannotBeReachedIsToldApart) {
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    dir.write("photos/trip_a.jpg");
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::recovered);
    fs::rename(d, d + "-away");
    const JournalRecovery away = recover_journal(journal);
    EXPECT_EQ(away.kind, JournalRecovery::Kind::unreachable);
    EXPECT_EQ(away.folder, d);
    fs::rename(d + "-away", d);
    const std::string outcome = test::as_unprivileged(dir.path(), [&] {
        ::chmod(d.c_str(), 0600);  // readable, not searchable
        const bool unreachable = recover_journal(journal).kind == JournalRecovery::Kind::unreachable;
        ::chmod(d.c_str(), 0700);
        return std::string(unreachable ? "unreachable" : "reached");
    });
    EXPECT_EQ(outcome, "unreachable");
    dir.write("kestova_batch.journal.bad", "x");
    EXPECT_EQ(recover_journal(journal + ".bad").kind, JournalRecovery::Kind::damaged);
}

// The real batch in a process of its own, killed at a random moment, many
// times: the recovered record holds exactly the renamed files, and undoing it
// gives every file its name back, none lost or overwritten.
TEST(JournalKill, ABatchKilledAnywhereIsUndoneWhole) {
    std::mt19937 random(20261216);
    constexpr int kFiles = 400;
    for (int round = 0; round < 30; ++round) {
        test::TempDir dir;
        const fs::path photos = dir.path() / "photos";
        for (int i = 0; i < kFiles; ++i)
            dir.write("photos/f" + std::to_string(i), "content " + std::to_string(i));
        fs::create_directories(photos / "trip_f7");  // one rename that must fail
        const pid_t child = start_runner(dir.path(), {photos.string(), "trip"}, "renaming");
        ASSERT_GT(child, 0) << "the runner did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
        kill_runner(child);

        // Recovery as at start-up: a journal left means the batch was cut off.
        const std::string journal = (dir.path() / "kestova_batch.journal").string();
        std::optional<UndoRecord> record;
        if (fs::exists(journal)) {
            const UndoLoad loaded = read_batch_journal(journal);
            ASSERT_TRUE(loaded.record) << loaded.error.value_or("");
            record = carried_out(*loaded.record);
        } else {
            record = load_undo_record((dir.path() / "kestova_undo.pkl").string()).record;
        }
        std::map<std::string, std::string> renamed;
        for (const auto& entry : fs::directory_iterator(photos)) {
            const std::string name = entry.path().filename();
            if (name.starts_with("trip_") && name != "trip_f7") renamed[name] = read_file(entry.path());
        }
        const std::size_t recorded = record ? record->operations.size() : 0;
        EXPECT_EQ(recorded, renamed.size()) << "round " << round;
        if (record) undo_renames(record->operations);
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(photos)) {
            const std::string name = entry.path().filename();
            ++files;
            if (name == "trip_f7") {
                EXPECT_TRUE(entry.is_directory());
            } else {
                EXPECT_EQ(read_file(entry.path()), "content " + name.substr(1))
                    << "round " << round << ": " << name;
            }
        }
        EXPECT_EQ(files, kFiles + 1u) << "round " << round;
    }
}

// The no-replace rename refused by the file system, so the rename takes the
// link way, and the batch killed between the link and the unlink: the file has
// both names. Recovery finishes that rename and counts it.
TEST(JournalKill, ARenameCutBetweenLinkAndUnlinkIsFinished) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    test::TempDir dir;
    dir.write("photos/a", "file a");
    dir.write("photos/b", "file b");
    const std::string photos = (dir.path() / "photos").string();
    const std::string command = "cd '" + dir.str() +
                                "' && strace -f -o /dev/null -e inject=renameat2:error=EINVAL "
                                "-e inject=unlinkat:signal=KILL:when=1 " KESTOVA_BATCH_RUNNER " '" +
                                photos + "' p --hold a b >/dev/null 2>&1";
    std::system(command.c_str());
    struct stat st {};
    ASSERT_EQ(::stat((photos + "/p_a").c_str(), &st), 0) << "the link was not made";
    ASSERT_EQ(st.st_nlink, 2u) << "the kill did not come between link and unlink";
    const JournalRecovery found = recover_journal((dir.path() / "kestova_batch.journal").string());
    ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
    EXPECT_EQ(found.record->operations, (PathPairs{{photos + "/a", photos + "/p_a"}}));
    EXPECT_FALSE(fs::exists(photos + "/a"));
    ASSERT_EQ(::stat((photos + "/p_a").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(undo_renames(found.record->operations).success_count, 1u);
    EXPECT_EQ(read_file(photos + "/a"), "file a");
    EXPECT_EQ(read_file(photos + "/b"), "file b");
}

// On a share (sshfs, which refuses the no-replace flag and makes links on the
// server) a batch and an undo killed between a rename's link and unlink: the
// file has both names, which sshfs numbers apart. The start finishes both by
// what the share can tell, the same size, times and bytes, so no file keeps
// an extra name: the batch's pair is recovered with the old name gone, and the
// undo's pair counts as given back with the new name gone.
TEST(JournalKill, OnAShareACutLinkWayIsFinishedInABatchAndInAnUndo) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    test::TempDir dir;
    dir.write("server/a", "file a");
    dir.write("server/b", "file b");
    test::LoopbackShare share(dir.path() / "server");
    const fs::path photos = dir.path() / "share", server = dir.path() / "server";
    if (!share.up() || !share.mount_at(photos)) GTEST_SKIP() << "no sshd or sshfs here";
    const auto cut_at_unlink = [&](const std::string& arguments) {
        const std::string command =
            "cd '" + dir.str() +
            "' && strace -f -o /dev/null -e inject=unlinkat:signal=KILL:when=1 " KESTOVA_BATCH_RUNNER " " +
            arguments + " >/dev/null 2>&1";
        std::system(command.c_str());
    };
    cut_at_unlink("'" + photos.string() + "' p --hold a b");
    struct stat st {};
    ASSERT_EQ(::stat((server / "p_a").c_str(), &st), 0) << "the link was not made";
    ASSERT_EQ(st.st_nlink, 2u) << "the kill did not come between link and unlink";
    EXPECT_NE(identity_of((photos / "a").string()), identity_of((photos / "p_a").string()))
        << "this sshfs numbers a file's links alike";
    // A share vouches for itself by neither serial nor birth times: the user is asked, and says yes.
    const JournalRecovery found =
        recover_journal((dir.path() / "kestova_batch.journal").string(), undo_record_limit(),
                        [](const NativeString&, std::size_t, FolderDoubt) { return true; });
    ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
    const PathPairs batch{{(photos / "a").string(), (photos / "p_a").string()}};
    EXPECT_EQ(found.record->operations, batch);
    EXPECT_FALSE(fs::exists(server / "a"));
    // A user's file of the same size and times but other bytes is never taken for the other name.
    dir.write("server/b2", "file B");
    ASSERT_EQ(std::system(
                  ("touch -r '" + (server / "b").string() + "' '" + (server / "b2").string() + "'").c_str()),
              0);
    const PathPairs lookalike{{(photos / "b").string(), (photos / "b2").string()}};
    const auto left = left_to_undo(UndoRecord{lookalike, photos.string(), 1});
    ASSERT_TRUE(left);
    EXPECT_EQ(left->operations, lookalike);
    EXPECT_EQ(read_file(server / "b"), "file b");
    cut_at_unlink("--undo '" + photos.string() + "' p a");
    ASSERT_EQ(::stat((server / "a").c_str(), &st), 0) << "the undo's link was not made";
    ASSERT_EQ(st.st_nlink, 2u) << "the kill did not come between the undo's link and unlink";
    const auto rest = left_to_undo(UndoRecord{batch, photos.string(), 1});
    ASSERT_TRUE(rest);
    EXPECT_TRUE(rest->operations.empty());
    EXPECT_FALSE(fs::exists(server / "p_a"));
    EXPECT_EQ(read_file(server / "a"), "file a");
}

// The last link-way rename of a batch fails because its new name is already
// another name of the same file (the user's b and p_b), and the batch is cut
// off after it: that failed rename is no rename cut between link and
// removal, and the next start leaves both of the user's names.
TEST(JournalKill, AFailedLastLinkWayRenameLeavesBothOfTheUsersNames) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    test::TempDir dir;
    dir.write("photos/a", "file a");
    dir.write("photos/b", "the user's file");
    const std::string photos = (dir.path() / "photos").string();
    fs::create_hard_link(photos + "/b", photos + "/p_b");
    const std::string command = "cd '" + dir.str() +
                                "' && strace -f -o /dev/null -e inject=renameat2:error=EINVAL "
                                "-e inject=pause:signal=KILL " KESTOVA_BATCH_RUNNER " '" +
                                photos + "' p --hold a b >/dev/null 2>&1";
    std::system(command.c_str());
    ASSERT_TRUE(fs::exists(photos + "/p_a")) << "killed before the renames";
    const JournalRecovery found = recover_journal((dir.path() / "kestova_batch.journal").string());
    ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
    EXPECT_EQ(found.record->operations, (PathPairs{{photos + "/a", photos + "/p_a"}}));
    EXPECT_EQ(read_file(photos + "/b"), "the user's file");
    EXPECT_EQ(fs::hard_link_count(photos + "/p_b"), 2u);
}

// On a drive that tells case apart, a later rename's new name that differs
// only in case from an earlier pair's old name is another file: the earlier
// pair, whose rename failed, is not taken for one carried out.
TEST_F(JournalTest, OnACaseSensitiveDriveANameDifferingOnlyInCaseIsAnotherFile) {
    dir.write("photos/ta", "ta");
    dir.write("photos/a", "a");
    dir.write("photos/Tta", "the user's");
    const PreviewPlan chain{d, "T", "", {"ta", "a"}};
    ASSERT_TRUE(write_batch_journal(journal, chain, 2));
    ASSERT_EQ(rename_batch(chain).success_count(), 1u);  // Tta is taken; a became Ta
    const JournalRecovery found = recover_journal(journal);
    ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
    EXPECT_EQ(found.record->operations, (PathPairs{{d + "/a", d + "/Ta"}}));
    EXPECT_EQ(read_file(d + "/Tta"), "the user's");
    EXPECT_EQ(read_file(d + "/ta"), "ta");
}

// A user's file with two names, report.txt and old_report.txt, and a batch
// with the prefix old killed at its second rename: the file had both names
// before the batch and keeps them, whether the renames went by the
// no-replace flag or by the link way.
TEST(JournalKill, AFileThatHadBothNamesBeforeTheBatchKeepsThem) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    for (const char* faults : {"-e inject=renameat2:signal=KILL:when=2",
                               "-e inject=renameat2:error=EINVAL -e inject=linkat:signal=KILL:when=2"}) {
        SCOPED_TRACE(faults);
        test::TempDir dir;
        dir.write("photos/report.txt", "the report");
        const std::string photos = (dir.path() / "photos").string();
        fs::create_hard_link(photos + "/report.txt", photos + "/old_report.txt");
        const std::string command = "cd '" + dir.str() + "' && strace -f -o /dev/null " + faults +
                                    " " KESTOVA_BATCH_RUNNER " '" + photos +
                                    "' old --hold report.txt old_report.txt >/dev/null 2>&1";
        std::system(command.c_str());
        ASSERT_TRUE(fs::exists(dir.path() / "kestova_batch.journal"));
        const JournalRecovery found = recover_journal((dir.path() / "kestova_batch.journal").string());
        EXPECT_EQ(found.kind, JournalRecovery::Kind::nothing_done);
        EXPECT_EQ(read_file(photos + "/report.txt"), "the report");
        EXPECT_EQ(fs::hard_link_count(photos + "/old_report.txt"), 2u);
    }
}

// A save killed once its temporary file is written, before the rename that
// makes it the file: the next start's clean-up finds what the real writer
// left, whatever it called it, and leaves nothing of ours but the old file.
TEST(JournalKill, ASaveKilledAfterItsTemporaryFileLeavesNothingOfOursAtTheNextStart) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    for (const char* file :
         {"kestova_config.json", "kestova_undo.pkl", "kestova_batch.journal", "kestova_undo.journal"}) {
        SCOPED_TRACE(file);
        test::TempDir dir;
        dir.write(file, "the old content");
        dir.write(std::string(file) + ".bak", "the user's");
        const std::string command =
            "cd '" + dir.str() + "' && strace -f -o /dev/null -e inject=rename:signal=KILL:when=1 " +
            KESTOVA_BATCH_RUNNER + " --save " + file + " 'the new content' >/dev/null 2>&1";
        std::system(command.c_str());
        const auto names = [&dir] {
            std::set<std::string> found;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                found.insert(entry.path().filename());
            return found;
        };
        ASSERT_EQ(names().size(), 3u) << "the save was not cut off after its temporary file";
        remove_stale_temp_files((dir.path() / file).string());
        EXPECT_EQ(names(), (std::set<std::string>{file, std::string(file) + ".bak"}));
        EXPECT_EQ(read_file(dir.path() / file), "the old content");
    }
}

// When every file was renamed the journal becomes the record: its tail is cut
// first, then it is moved over the record. Killed at either step, the next
// start finds a journal (whole or cut) and recovers every pair; never a
// record that ends in the folder's identity and no journal.
TEST(JournalKill, AJournalBecomesTheRecordOnlyOnceItsTailIsCut) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    for (const char* fault : {"-e inject=ftruncate:signal=KILL", "-e inject=rename:signal=KILL:when=2"}) {
        SCOPED_TRACE(fault);
        test::TempDir dir;
        dir.write("photos/a", "file a");
        dir.write("photos/b", "file b");
        const std::string photos = (dir.path() / "photos").string();
        const std::string command = "cd '" + dir.str() + "' && strace -f -o /dev/null " + fault +
                                    " " KESTOVA_BATCH_RUNNER " '" + photos + "' p >/dev/null 2>&1";
        std::system(command.c_str());
        ASSERT_TRUE(fs::exists(photos + "/p_a") && fs::exists(photos + "/p_b"))
            << "killed before the renames";
        EXPECT_FALSE(fs::exists(dir.path() / "kestova_undo.pkl"));
        const JournalRecovery found = recover_journal((dir.path() / "kestova_batch.journal").string());
        ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered) << found.error;
        EXPECT_EQ(found.record->operations.size(), 2u);
    }
}

// A batch run through a link to its folder and killed: the next start
// recovers it through the same link.
TEST(JournalKill, ABatchThroughALinkToItsFolderIsRecovered) {
    test::TempDir dir;
    dir.write("photos/a", "file a");
    dir.write("photos/b", "file b");
    fs::create_directory_symlink(dir.path() / "photos", dir.path() / "link");
    const std::string link = (dir.path() / "link").string();
    const pid_t runner = start_runner(dir.path(), {link, "p", "--hold", "a", "b"}, "renamed");
    ASSERT_GT(runner, 0);
    kill_runner(runner);
    const JournalRecovery found = recover_journal((dir.path() / "kestova_batch.journal").string());
    ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
    EXPECT_EQ(found.record->operations,
              (PathPairs{{link + "/a", link + "/p_a"}, {link + "/b", link + "/p_b"}}));
}

// A journal of a plan without names renamed nothing, even where its folder is
// gone: it is never kept as one whose drive is away. A user's link from an old
// name to its new name is no rename cut between link and removal.
TEST_F(JournalTest, NoNamesMeanNothingDoneAndAUsersLinkIsNoCutRename) {
    ASSERT_TRUE(write_batch_journal(journal, PreviewPlan{d + "/gone", "p", "_", {}}, 0));
    EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::nothing_done);
    dir.write("photos/trip_a.jpg", "A");
    fs::create_symlink("trip_a.jpg", d + "/a.jpg");
    EXPECT_FALSE(carried_out(UndoRecord{{{d + "/a.jpg", d + "/trip_a.jpg"}}, d, 1}));
    EXPECT_TRUE(fs::is_symlink(d + "/a.jpg"));
}

// An undo cut off part-way: the pairs given back (old name there, new name
// gone) leave the record; with the folder away the record stays whole.
TEST_F(JournalTest, WhatAnUndoCutOffLeftIsTheRestOfTheRecord) {
    for (const char* name : {"a", "p_b", "p_c", "d"}) dir.write(std::string("photos/") + name, name);
    const UndoRecord record{
        {{d + "/a", d + "/p_a"}, {d + "/b", d + "/p_b"}, {d + "/c", d + "/p_c"}, {d + "/d", d + "/p_d"}},
        d,
        4};
    const auto left = left_to_undo(record);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (UndoRecord{{{d + "/b", d + "/p_b"}, {d + "/c", d + "/p_c"}}, d, 2}));
    fs::rename(d, d + "-away");
    EXPECT_FALSE(left_to_undo(record));
}

}  // namespace
}  // namespace kestova
