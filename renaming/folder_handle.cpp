#include "renaming/folder_handle.hpp"

#include "renaming/folder_scan.hpp"
#include "renaming/naming_rule.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestova {

#ifdef _WIN32

FolderHandle::FolderHandle(NativeString folder) : folder_(std::move(folder)) {}
FolderHandle::~FolderHandle() = default;
bool FolderHandle::is_open() const { return false; }
DirHandle FolderHandle::dir() const { return {}; }
const NativeChar* FolderHandle::resolve(const NativeString& name, NativeString& scratch) const {
    scratch = join_path(folder_, name);
    return scratch.c_str();
}
bool FolderHandle::exists(const NativeString& name) const { return entry_exists(join_path(folder_, name)); }
bool exists_at(DirHandle, const NativeChar* name) { return entry_exists(name); }

#else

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

bool FolderHandle::exists(const NativeString& name) const {
    if (holds_nul(name) || holds_nul(folder_)) return false;
    NativeString scratch;
    return exists_at(dir(), resolve(name, scratch));
}

#endif

ParentFolders::Location ParentFolders::locate(std::basic_string_view<NativeChar> full_path) {
#ifdef _WIN32
    const auto cut = full_path.find_last_of(L"/\\");
#else
    const auto cut = full_path.find_last_of('/');
#endif
    if (cut == NativeString::npos) return {DirHandle{}, full_path.data()};
    // "/a" lies in "/", not in "".
    const std::basic_string_view<NativeChar> parent(full_path.data(), cut == 0 ? 1 : cut);
    if (!handle_ || parent != parent_) {
        parent_.assign(parent);
        handle_ = std::make_unique<FolderHandle>(parent_);
    }
    if (!handle_->is_open()) return {DirHandle{}, full_path.data()};
    return {handle_->dir(), full_path.data() + cut + 1};
}

}  // namespace kestova
