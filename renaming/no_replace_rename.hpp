#pragma once

#include <functional>
#include <system_error>

#include "renaming/folder_handle.hpp"

namespace kestova {

// Renames old_name to new_name in one atomic step that never replaces an
// existing entry: when something exists at new_name the rename fails with
// `file_exists` and both entries stay. A symbolic link is renamed itself.
// Each platform has its own file: renameat2 on Linux, renameatx_np on macOS,
// MoveFileExW on Windows.
// Where the rename takes the link way (below), before_link is told before the
// link is made: between the link and the removal the file has both names.
// Where the drive refuses the link too, only a test of the new name and then
// a rename remain, which another program writing that name between the two
// may lose its file to: before_unguarded is asked first, and false leaves the
// file as it is (operation_canceled).
using BeforeLink = std::function<void()>;
using BeforeUnguarded = std::function<bool()>;
std::error_code rename_no_replace(DirHandle old_dir, const NativeChar* old_name, DirHandle new_dir,
                                  const NativeChar* new_name, const BeforeLink& before_link = {},
                                  const BeforeUnguarded& before_unguarded = {});

// POSIX only: the way taken where a file system rejects the no-replace flag, a
// hard link, which refuses an existing target too, then removal of the old name.
std::error_code rename_by_link(DirHandle old_dir, const char* old_name, DirHandle new_dir,
                               const char* new_name, const BeforeLink& before_link = {},
                               const BeforeUnguarded& before_unguarded = {});

}  // namespace kestova
