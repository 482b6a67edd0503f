#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "state/instance_lock.hpp"
#include "support/card.hpp"
#include "support/loopback_share.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using State = InstanceLock::State;

// A start at the path refuses: the system's lock, or the note of a holder that runs.
bool sees_live_holder(const std::string& path, pid_t holder) {
    const InstanceLock other(path);
    return other.state() == State::held_elsewhere ||
           (other.note_found() && runs_here(*other.note_found()) && other.note_found()->pid == holder);
}

// A process of its own that takes the lock (and, where asked, notes itself)
// and waits to be killed; its number once it holds it, or -1.
pid_t hold_in_a_child(const std::string& path, bool note) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t holder = ::fork();
    if (holder == 0) {
        InstanceLock lock(path);
        const bool held =
            lock.state() == State::held && (!note || lock.note_holder(this_process_as_holder()));
        const char state = held ? 'h' : 'x';
        if (::write(ready[1], &state, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    const bool told = ::read(ready[0], &state, 1) == 1;
    ::close(ready[0]);
    if (told && state == 'h') return holder;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    return -1;
}

TEST(InstanceLock, OneHolderPerFileUntilItLetsGo) {
    test::TempDir dir;
    const std::string path = (dir.path() / "kestova.lock").string();
    {
        const InstanceLock first(path);
        EXPECT_EQ(first.state(), State::held);
        // The second object is refused although it lives in the same process, so a lock that
        // counts per process, such as a POSIX record lock, would not pass here.
        const InstanceLock second(path);
        EXPECT_EQ(second.state(), State::held_elsewhere);
    }
    EXPECT_EQ(InstanceLock(path).state(), State::held);
}

// The system lets go of a killed holder's lock: no stale lock is left.
TEST(InstanceLock, AHolderKilledWithSigkillLeavesNoStaleLock) {
    test::TempDir dir;
    const std::string path = (dir.path() / "kestova.lock").string();
    const pid_t holder = hold_in_a_child(path, false);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(InstanceLock(path).state(), State::held_elsewhere);
    // The holder is named, for a second start to bring its window forward.
    EXPECT_EQ(lock_holder(path), std::optional<std::int64_t>{holder});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(lock_holder(path), std::nullopt);
    EXPECT_EQ(InstanceLock(path).state(), State::held);
}

// The note a holder leaves in the lock file names its machine, process and
// that process's start; it reads back whole, and anything else is no note.
TEST(LockNote, NamesItsHolderAndIsLiveOnlyWhileThatProcessRuns) {
    const LockHolder me = this_process_as_holder();
    EXPECT_FALSE(me.machine.empty());
    EXPECT_FALSE(me.started.empty());
    EXPECT_EQ(holder_of_note(lock_note_text(me)), me);
    for (const char* foreign :
         {"", "pid=1\n", "KESTOVA-HOLDER-1\nmachine=\npid=4\n", "KESTOVA-HOLDER-1\nmachine=m\npid=x\n"})
        EXPECT_EQ(holder_of_note(foreign), std::nullopt) << foreign;
    EXPECT_TRUE(runs_here(me));
    LockHolder restarted = me;  // the same number, given to a later process
    restarted.started += "0";
    EXPECT_FALSE(runs_here(restarted));
    LockHolder elsewhere = me;
    elsewhere.machine = "another machine's id";
    EXPECT_FALSE(runs_here(elsewhere));
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    LockHolder ended = me;
    ended.pid = gone;
    EXPECT_FALSE(runs_here(ended));
}

// The working folder on an exFAT stick reached by two spellings: exfat-fuse
// gives each its own inode, so the system's lock may not see the first
// holder; its note does. Killed, its note is a crash's and holds nothing up;
// a clean end leaves no note.
TEST(LockNote, TwoSpellingsOfAStickFolderFindTheLiveHolderAndAKilledOneHoldsNothing) {
    const test::CardReader card_reader;
    test::TempDir dir;
    const fs::path stick = dir.path() / "stick";
    fs::create_directory(stick);
    if (!test::make_image(dir.path() / "stick.img", "exfat")) GTEST_SKIP() << "no mkfs.exfat";
    const test::Card card(dir.path() / "stick.img", stick, "exfat");
    if (!card.in()) GTEST_SKIP() << "no loop devices or FUSE here";
    fs::create_directory(stick / "Work");
    const std::string first = (stick / "Work" / "kestova.lock").string(),
                      second = (stick / "WORK" / "kestova.lock").string();
    const pid_t holder = hold_in_a_child(first, true);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(sees_live_holder(second, holder))
        << "the second spelling took the folder beside a live holder";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    {
        InstanceLock next(second);
        ASSERT_EQ(next.state(), State::held);
        ASSERT_TRUE(next.note_found());
        EXPECT_EQ(next.note_found()->pid, holder);
        EXPECT_FALSE(runs_here(*next.note_found()));  // a crash's note: the start goes on
        EXPECT_TRUE(next.note_holder(this_process_as_holder()));
    }
    EXPECT_FALSE(InstanceLock(first).note_found());  // ended cleanly: no note left
}

// One data folder shared as a network folder and reached through two mounts
// (two machines would each have one; sshfs keeps each mount's locks to
// itself, as the system's lock does not cross a share): the second mount's
// start finds the live holder by its note.
TEST(LockNote, TwoMountsOfASharedFolderFindTheLiveHolder) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "data");
    test::LoopbackShare share(dir.path() / "data");
    if (!share.up()) GTEST_SKIP() << "no sshd and sshfs here";
    ASSERT_TRUE(share.mount_at(dir.path() / "a") && share.mount_at(dir.path() / "b"));
    const pid_t holder = hold_in_a_child((dir.path() / "a" / "kestova.lock").string(), true);
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(sees_live_holder((dir.path() / "b" / "kestova.lock").string(), holder))
        << "the second mount took the folder beside a live holder";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    const InstanceLock next((dir.path() / "b" / "kestova.lock").string());
    EXPECT_EQ(next.state(), State::held);
    ASSERT_TRUE(next.note_found());
    EXPECT_FALSE(runs_here(*next.note_found()));
}

TEST(InstanceLock, AFolderThatTakesNoNewFileHasNoLockButAReadOnlyLockFileStillLocks) {
    test::TempDir dir;
    const std::string path = (dir.path() / "kestova.lock").string();
    const std::string outcome = test::as_unprivileged(dir.path(), [&] {
        ::chmod(dir.path().c_str(), 0555);
        std::string result = InstanceLock(path).state() == State::unavailable ? "no lock;" : "a lock;";
        ::chmod(dir.path().c_str(), 0755);
        // The folder was opened again just for this file; it is then closed once more, with the
        // lock file itself read-only.
        dir.write("kestova.lock");
        ::chmod(path.c_str(), 0444);
        ::chmod(dir.path().c_str(), 0555);
        const InstanceLock first(path);
        const InstanceLock second(path);
        result +=
            first.state() == State::held && second.state() == State::held_elsewhere ? "locks" : "no locks";
        ::chmod(dir.path().c_str(), 0755);
        return result;
    });
    EXPECT_EQ(outcome, "no lock;locks");
}

}  // namespace
}  // namespace kestova
