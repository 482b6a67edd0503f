#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestova {

// A file name or path exactly as the file system holds it: bytes on POSIX,
// UTF-16 on Windows. Names never pass through a lossy decode on their way
// from the listing to the rename.
using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;
using NativeView = std::basic_string_view<NativeChar>;

// A NUL cannot stand in any file name: the system would see the name cut short.
inline bool holds_nul(NativeView name) { return name.find(NativeChar{}) != NativeView::npos; }

// Why a file whose name holds a NUL fails.
inline constexpr const char* kNulInNameReason = "名称含有空字符 (U+0000)，不能用作文件名";

// Where the last path separator stands, or npos.
std::size_t last_separator(NativeView path);
// A new name with a separator would move the file into another folder.
bool holds_separator(NativeView name);
// A new name with a colon is, on Windows, a path on a drive ("C:x") or a
// file's data stream ("a:x"): never a bare name in the folder. Elsewhere no.
bool holds_drive_or_stream(NativeView name);

#ifdef _WIN32
// The path in the form that passes Windows' 260-character limit and keeps
// every name exactly as spelt (a trailing dot or space stays, in a folder's
// name too): "\\?\" before the full path, "\\?\UNC\" for a network one. A path
// already in that form, or with a NUL, comes back as it is.
NativeString system_path(NativeView path);
// The same for a path handed to a system call: the path itself when already in
// that form, else its form made in scratch.
const NativeChar* system_path_of(const NativeChar* path, NativeString& scratch);
#endif

// Text (UTF-8) in the file system's own form; only where the window hands text
// to the core.
NativeString native_from_utf8(std::string_view utf8);

// A name for display only (UTF-8): what is not valid text becomes U+FFFD, and
// a NUL shows as U+2400.
std::string display_text(NativeView name);

// The name as a file system that ignores case sees it, as far as names of ours
// (and the system's own, such as Thumbs.db) can tell: ASCII letters, and the
// Kelvin sign and long s that fold to k and s.
NativeString folded_name(NativeView name);

}  // namespace kestova
