#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>

#include <cstdio>
#endif

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "state/instance_lock.hpp"

namespace kestova {

namespace {

// The note begins past the first bytes, where Windows keeps its locked byte and its holder's number.
constexpr off_t kNoteAt = 16;
constexpr std::size_t kLongestNote = 4096;

std::string first_line_of(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// When the process started: the boot it belongs to and its start in clock
// ticks since then (Linux); elsewhere unknown.
std::string start_of(std::int64_t pid) {
#ifdef __linux__
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return {};
    // The command's name, in parentheses, may hold spaces: fields count from its end.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int k = 3; k <= 22 && fields >> field; ++k) {
        if (k == 22) return first_line_of("/proc/sys/kernel/random/boot_id") + ":" + field;
    }
    return {};
#else
    (void)pid;
    return {};
#endif
}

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
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        state_ = State::held;
    else if (errno == EWOULDBLOCK)
        state_ = State::held_elsewhere;
    if (state_ != State::held) return;
    std::string note(kLongestNote, '\0');
    const ssize_t got = ::pread(fd, note.data(), note.size(), kNoteAt);
    if (got > 0) note_found_ = holder_of_note(note.substr(0, static_cast<std::size_t>(got)));
}

bool InstanceLock::note_holder(const LockHolder& holder) {
    if (state_ != State::held) return false;
    const int fd = static_cast<int>(handle_);
    const std::string text = lock_note_text(holder);
    if (::pwrite(fd, text.data(), text.size(), kNoteAt) != static_cast<ssize_t>(text.size())) return false;
    noted_ = ::ftruncate(fd, kNoteAt + static_cast<off_t>(text.size())) == 0;
    ::fsync(fd);
    return noted_;
}

InstanceLock::~InstanceLock() {
    if (handle_ < 0) return;
    // A clean end leaves no note; a crash's note names a process that no longer runs.
    if (noted_ && ::ftruncate(static_cast<int>(handle_), kNoteAt) == 0) ::fsync(static_cast<int>(handle_));
    ::close(static_cast<int>(handle_));
}

LockHolder this_process_as_holder() {
    LockHolder me;
    me.machine = first_line_of("/etc/machine-id");
    if (me.machine.empty()) me.machine = first_line_of("/var/lib/dbus/machine-id");
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) me.machine_name = name;
    if (me.machine.empty()) me.machine = me.machine_name;  // where the system keeps no id
    me.pid = ::getpid();
    me.started = start_of(me.pid);
    return me;
}

bool runs_here(const LockHolder& holder) {
    if (holder.machine != this_process_as_holder().machine || holder.pid <= 0) return false;
    if (::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno != EPERM) return false;
    return holder.started.empty() || start_of(holder.pid) == holder.started;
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
