/*
 * Takes the folder's lock with a non-blocking flock on an open descriptor that the object keeps
 * until it is destroyed, and finds a lock's holder by searching the Linux lock list for the file's
 * device and inode.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#endif

#include <cerrno>

#include "state/instance_lock.hpp"

namespace kestova {

namespace {

int open_lock_file(const std::string& path) {
    // O_CLOEXEC keeps a program started later from inheriting the descriptor and with it the lock;
    // O_NONBLOCK keeps the open from waiting if the path is a FIFO.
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
        // A signal may interrupt the call, which is then repeated. Errors other than EWOULDBLOCK
        // leave the state unavailable.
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

std::optional<std::int64_t> lock_holder(const std::string& path) {
#ifdef __linux__
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:02:1311 0 EOF", the device's numbers in hex.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        std::int64_t pid = 0;
        fields >> number >> kind >> advisory >> mode >> pid >> where;
        // A waiting lock has "->" before its kind, which shifts the fields, so only the holder's
        // line matches.
        if (kind == "FLOCK" && where == file && pid > 0) return pid;
    }
#else
    (void)path;
#endif
    return std::nullopt;
}

}  // namespace kestova
