#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestova {

// The lock file's name, in the working folder beside the data files.
inline constexpr const char* kLockFileName = "kestova.lock";

// One Kestova per working folder: a lock of the operating system on a lock
// file, which the system releases when the process ends, however it ends, so a
// killed Kestova never leaves a stale lock behind. The file itself stays.
// Who holds a data folder, as the holder notes it in the lock file: the
// operating system's lock does not cross a share, nor two spellings of a
// folder on a stick (exfat-fuse gives each its own inode), the note does.
struct LockHolder {
    std::string machine;       // the machine's id (/etc/machine-id; Windows' MachineGuid)
    std::string machine_name;  // its name, for people
    std::int64_t pid = 0;
    std::string started;  // when that process started, as its machine tells it (empty: unknown)

    bool operator==(const LockHolder&) const = default;
};

// This process, as it notes itself.
LockHolder this_process_as_holder();

// Whether the holder is a process that runs now on this machine: the same
// machine, the process there, and started when the note says.
bool runs_here(const LockHolder& holder);

// The note's text, and the holder it names (nothing for an empty or foreign text).
std::string lock_note_text(const LockHolder& holder);
std::optional<LockHolder> holder_of_note(const std::string& text);

class InstanceLock {
public:
    enum class State {
        held,            // this process holds the lock
        held_elsewhere,  // another process holds it
        unavailable,     // no lock file can be had here (a folder that takes no new file)
    };

    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

    // The note found in the file when the lock was taken (a holder that the
    // system's lock could not see, or one a crash left), if any.
    const std::optional<LockHolder>& note_found() const { return note_found_; }
    // Notes this process as the holder; cleared again when the lock goes.
    bool note_holder(const LockHolder& holder);

private:
    std::intptr_t handle_;
    State state_;
    std::optional<LockHolder> note_found_;
    bool noted_ = false;
};

// The process that holds the lock of the file at the path, where the system
// tells: Linux lists its locks, and on Windows the holder notes itself in the
// file. Nothing where it cannot be told.
std::optional<std::int64_t> lock_holder(const std::string& path);

}  // namespace kestova
