// POSIX: a folder opened once, names looked up and renamed relative to it.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "renaming/folder_handle.hpp"
#include "renaming/naming_rule.hpp"

namespace kestova {

namespace {
#ifdef O_PATH
constexpr int kLookupOnly = O_PATH;  // needs no read permission on the folder
#else
constexpr int kLookupOnly = O_RDONLY;
#endif
}  // namespace

// An empty folder, or one holding a NUL where c_str() would end early and name another folder, is
// not opened: fd_ stays -1 and resolve() joins paths instead.
FolderHandle::FolderHandle(NativeString folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && !holds_nul(folder_))
        fd_ = ::open(folder_.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderHandle::is_open() const { return fd_ >= 0; }

DirHandle FolderHandle::dir() const { return fd_ >= 0 ? DirHandle{fd_} : DirHandle{}; }

// The result points into name or scratch, so both must stay alive and unchanged while it is used.
const NativeChar* FolderHandle::resolve(const NativeString& name, NativeString& scratch) const {
    if (fd_ >= 0) return name.c_str();
    scratch = join_path(folder_, name);
    return scratch.c_str();
}

bool exists_at(DirHandle dir, const NativeChar* name) {
    struct stat st {};
    return ::fstatat(dir.fd, name, &st, 0) == 0;
}

bool entry_at(DirHandle dir, const NativeChar* name) {
    struct stat st {};
    return ::fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool entry_at_now(DirHandle dir, const NativeChar* name) {
#ifdef __linux__
    struct statx st {};
    return ::statx(dir.fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_TYPE, &st) == 0;
#else
    return entry_at(dir, name);
#endif
}

std::error_code look_up(DirHandle dir, const NativeChar* name) {
    struct stat st {};
    if (::fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return {};
    // errno is read straight after the failed call, before another call can overwrite it.
    return {errno, std::generic_category()};
}

bool FolderHandle::reachable() const {
    if (holds_nul(folder_)) return false;
    struct stat by_path {};
    // An empty folder stands for the working directory, which stat() only accepts as ".".
    if (::stat(folder_.empty() ? "." : folder_.c_str(), &by_path) != 0 || !S_ISDIR(by_path.st_mode))
        return false;
    // Without a descriptor there is no identity to compare: any folder at the path will do.
    if (fd_ < 0) return true;
    // Another folder at the same path (an empty mount point once the drive went) is not this one.
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || opened.st_dev != by_path.st_dev || opened.st_ino != by_path.st_ino)
        return false;
    // Attributes may come from a cache for a while: a listing asks the drive itself.
    const int probe = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder may have been opened without read permission (O_PATH), so a refusal to list it
    // still shows that it answered.
    if (probe < 0) return errno == EACCES;
    ::close(probe);
    return true;
}

bool FolderHandle::gone() const { return fd_ >= 0 && !reachable(); }

// An errno value may come under either category; other categories number their errors their own
// way, so their values must not reach the switch.
bool drive_error(const std::error_code& error) {
    if (error.category() != std::generic_category() && error.category() != std::system_category())
        return false;
    switch (error.value()) {
        case EIO:
        case ENXIO:
        case ENODEV:
        case ENOTCONN:
        case ECONNABORTED:
        case ESHUTDOWN:
        case ESTALE:
        case EHOSTDOWN:
            return true;
        default:
            return false;
    }
}

bool FolderHandle::exists(const NativeString& name) const {
    // A NUL in either part would cut the path short and test some other entry.
    if (holds_nul(name) || holds_nul(folder_)) return false;
    NativeString scratch;
    return exists_at(dir(), resolve(name, scratch));
}

}  // namespace kestova
