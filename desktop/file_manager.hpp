#pragma once

#include <string>
#include <system_error>

#include "names/native_name.hpp"

namespace kestova {

// Shows a path in the desktop's file manager: the Windows shell's default
// action, `open` on macOS, `xdg-open` elsewhere. The path is one argument of
// an argument vector, with no shell between; the launcher is looked up on the
// executable search path and waited for without a time limit. Empty when it
// showed the path; kNoFolderProgram where it ran but found no program to show
// it (a non-zero exit, or no program associated on Windows), or, for a folder
// on Linux, where the desktop's default for folders is Kestova's own entry or
// none (xdg-open would then start Kestova itself); otherwise why it
// could not start, in words (UTF-8): "找不到 xdg-open" for a launcher that is
// not installed, or the system's text.
inline constexpr const char* kNoFolderProgram = "没有可以显示该文件夹的程序";
std::string show_in_file_manager(const NativeString& path);

}  // namespace kestova
