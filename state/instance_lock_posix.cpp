#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "state/instance_lock.hpp"

namespace kestova {

namespace {

int open_lock_file(const std::string& path) {
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    // A lock file left by another user, or on a folder mounted read-only, still locks.
    return fd >= 0 ? fd : ::open(path.c_str(), O_RDONLY | kFlags);
}

}  // namespace

InstanceLock::InstanceLock(const std::string& path)
    : handle_(open_lock_file(path)), state_(State::unavailable) {
    if (handle_ < 0) return;
    const int fd = static_cast<int>(handle_);
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        state_ = State::held;
    else if (errno == EWOULDBLOCK)
        state_ = State::held_elsewhere;
}

InstanceLock::~InstanceLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace kestova
