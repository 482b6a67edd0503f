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

private:
    std::intptr_t handle_;
    State state_;
};

// The process that holds the lock of the file at the path, where the system
// tells: Linux lists its locks, and on Windows the holder notes itself in the
// file. Nothing where it cannot be told.
std::optional<std::int64_t> lock_holder(const std::string& path);

}  // namespace kestova
