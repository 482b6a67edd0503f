#pragma once

#include <string>
#include <system_error>

#include "names/native_name.hpp"

namespace kestova {

// Shows a path in the desktop's file manager: the Windows shell's default
// action, `open` on macOS, `xdg-open` elsewhere. The path is one argument of
// an argument vector, with no shell between; the launcher is looked up on the
// executable search path, waited for without a time limit, and its exit status
// is ignored. Empty when it was started; otherwise why not, in words (UTF-8):
// "找不到 xdg-open" for a launcher that is not installed, or the system's text.
std::string show_in_file_manager(const NativeString& path);

}  // namespace kestova
