// POSIX: a folder opened once, names looked up and renamed relative to it.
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

FolderHandle::FolderHandle(NativeString folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && !holds_nul(folder_))
        fd_ = ::open(folder_.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
}

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderHandle::is_open() const { return fd_ >= 0; }

DirHandle FolderHandle::dir() const { return fd_ >= 0 ? DirHandle{fd_} : DirHandle{}; }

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

bool FolderHandle::exists(const NativeString& name) const {
    if (holds_nul(name) || holds_nul(folder_)) return false;
    NativeString scratch;
    return exists_at(dir(), resolve(name, scratch));
}

}  // namespace kestova
