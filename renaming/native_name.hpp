#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestova {

// A file name or path exactly as the file system holds it: bytes on POSIX,
// UTF-16 on Windows. Names never pass through a lossy decode on their way
// from the listing to the rename.
using NativeString = std::filesystem::path::string_type;

// Text typed by the user (UTF-8) in the file system's own form.
NativeString native_from_utf8(std::string_view utf8);

// A name for display only: bytes that are not valid UTF-8 become U+FFFD.
std::string display_text(const NativeString& name);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace kestova
