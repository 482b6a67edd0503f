// Windows: no folder handles; every name becomes a full path.
#include <filesystem>

#include "renaming/folder_handle.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/naming_rule.hpp"

namespace kestova {

FolderHandle::FolderHandle(NativeString folder) : folder_(std::move(folder)) {}
FolderHandle::~FolderHandle() = default;
bool FolderHandle::is_open() const { return false; }
DirHandle FolderHandle::dir() const { return {}; }

const NativeChar* FolderHandle::resolve(const NativeString& name, NativeString& scratch) const {
    scratch = join_path(folder_, name);
    return scratch.c_str();
}

bool FolderHandle::exists(const NativeString& name) const {
    return !holds_nul(name) && entry_exists(join_path(folder_, name));
}

bool exists_at(DirHandle, const NativeChar* name) { return entry_exists(name); }

bool entry_at(DirHandle, const NativeChar* name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(name), ec));
}

}  // namespace kestova
