// Windows: no folder handles; every name becomes a full path in the long
// form, worked out for the folder once.
#include <windows.h>

#include "renaming/folder_handle.hpp"
#include "renaming/folder_scan.hpp"

namespace kestova {

FolderHandle::FolderHandle(NativeString folder) : folder_(system_path(folder)) {
    if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
}
FolderHandle::~FolderHandle() = default;
bool FolderHandle::is_open() const { return false; }
DirHandle FolderHandle::dir() const { return {}; }

const NativeChar* FolderHandle::resolve(const NativeString& name, NativeString& scratch) const {
    scratch.assign(folder_).append(name);
    return scratch.c_str();
}

bool FolderHandle::exists(const NativeString& name) const {
    NativeString scratch;
    return !holds_nul(name) && entry_exists(resolve(name, scratch));
}

bool exists_at(DirHandle, const NativeChar* name) { return entry_exists(name); }

bool entry_at(DirHandle, const NativeChar* name) {
    NativeString scratch;
    return ::GetFileAttributesW(system_path_of(name, scratch)) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace kestova
