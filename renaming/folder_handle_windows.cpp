// Windows: no folder handles; every name becomes a full path in the long
// form, worked out for the folder once.
#include <windows.h>

#include "renaming/folder_handle.hpp"
#include "renaming/folder_scan.hpp"

namespace kestova {

// folder_ ends in a separator unless it is empty, so resolve() only has to append the name.
FolderHandle::FolderHandle(NativeString folder) : folder_(system_path(folder)) {
    if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
}
FolderHandle::~FolderHandle() = default;
// With this false, ParentFolders hands on joined paths and its went_away() never reports true.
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

bool FolderHandle::reachable() const {
    // The folder itself, without the separator kept for joining names to it.
    NativeString folder = folder_;
    // A drive root keeps its separator, since "C:" alone means the current folder on that drive:
    // "C:\" stays as it is, "C:\a\" becomes "C:\a".
    if (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') folder.pop_back();
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// No handle is kept here: the folder's path is asked.
bool FolderHandle::gone() const { return !reachable(); }

bool drive_error(const std::error_code& error) {
    // The cases are Win32 codes, which the system category carries here; under the generic
    // category the same numbers are errno values with other meanings.
    if (error.category() != std::system_category()) return false;
    switch (error.value()) {
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_NETNAME_DELETED:
        case ERROR_BAD_NETPATH:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_IO_DEVICE:
        case ERROR_GEN_FAILURE:
            return true;
        default:
            return false;
    }
}

bool exists_at(DirHandle, const NativeChar* name) { return entry_exists(name); }

bool entry_at(DirHandle, const NativeChar* name) {
    NativeString scratch;
    // The attributes are those of the link itself, so a link whose target is gone still counts.
    return ::GetFileAttributesW(system_path_of(name, scratch)) != INVALID_FILE_ATTRIBUTES;
}

bool entry_at_now(DirHandle dir, const NativeChar* name) { return entry_at(dir, name); }

std::error_code look_up(DirHandle, const NativeChar* name) {
    NativeString scratch;
    if (::GetFileAttributesW(system_path_of(name, scratch)) != INVALID_FILE_ATTRIBUTES) return {};
    // The result is built before scratch is destroyed, so freeing its memory cannot disturb the
    // last error.
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace kestova
