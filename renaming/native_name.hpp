#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestova {

// A file name or path exactly as the file system holds it: bytes on POSIX,
// UTF-16 on Windows. Names never pass through a lossy decode on their way
// from the listing to the rename.
using NativeString = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<NativeString::value_type>;

// A NUL cannot stand in any file name: the system would see the name cut short.
inline bool holds_nul(NativeView name) { return name.find(NativeString::value_type{}) != NativeView::npos; }

// Why a file whose name holds a NUL fails.
inline constexpr const char* kNulInNameReason = "名称含有空字符 (U+0000)，不能用作文件名";

// Text typed by the user (UTF-8) in the file system's own form.
NativeString native_from_utf8(std::string_view utf8);

// A name for display only: bytes that are not valid UTF-8 become U+FFFD, and a
// NUL, which no name can hold, shows as U+2400 so it is seen.
std::string display_text(const NativeString& name);

// Replaces every invalid UTF-8 sequence by U+FFFD and NUL by U+2400.
std::string repair_utf8(std::string_view bytes);

}  // namespace kestova
