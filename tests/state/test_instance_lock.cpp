/*
 * Checks who holds the lock on a file in a temporary folder: two objects in one process, a forked
 * child that gets killed, and a user without privileges in a folder closed to new files. The tests
 * look at the state each InstanceLock reports right after construction, and the lock is let go
 * when the object is destroyed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "state/instance_lock.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

using State = InstanceLock::State;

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
    // The child reports through this pipe once it has tried the lock, so the parent never tests
    // the file too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const InstanceLock lock(path);
        const char state = lock.state() == State::held ? 'h' : 'x';
        if (::write(ready[1], &state, 1) != 1) ::_exit(1);
        // The child stays here until the signal ends it: no destructor runs, and it never returns
        // into the test runner.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    // Waits for the child's byte. With the parent's own write end closed, a child that died early
    // gives 0 here instead of a hang.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(state, 'h');
    EXPECT_EQ(InstanceLock(path).state(), State::held_elsewhere);
    // The holder is named, for a second start to bring its window forward.
    EXPECT_EQ(lock_holder(path), std::optional<std::int64_t>{holder});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The holder has been reaped by now, so its descriptors are closed and the answer doesn't
    // depend on timing.
    EXPECT_EQ(lock_holder(path), std::nullopt);
    EXPECT_EQ(InstanceLock(path).state(), State::held);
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
