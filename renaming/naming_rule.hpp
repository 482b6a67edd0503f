#pragma once

#include <string>
#include <string_view>

#include "names/native_name.hpp"

namespace kestova {

// prefix + connector + the whole old name, nothing tested or replaced.
NativeString new_name(const NativeString& prefix, const NativeString& connector, NativeView old_name);
// The same into a string that is reused, so a loop allocates nothing.
void new_name_into(const NativeString& prefix, const NativeString& connector, NativeView old_name,
                   NativeString& renamed);

// The platform's join: no doubled separator, an absolute right side wins.
NativeString join_path(const NativeString& folder, NativeView name);
// The same into a string that is reused, so a loop allocates nothing.
void join_path_into(const NativeString& folder, NativeView name, NativeString& joined);

// The part after the last path separator; empty when the text ends with one.
NativeString last_component(NativeView path);

// Why a file whose new name holds a path separator fails.
inline constexpr const char* kSeparatorInNameReason = "名称含有路径分隔符，不能用作文件名";
// Why, on Windows, a file whose new name holds a colon fails: it would name a
// drive ("C:x") or a data stream, not a file in the folder.
inline constexpr const char* kDriveOrStreamReason =
    "名称含有冒号 (:)，Windows 会把它当作驱动器或数据流，不能用作文件名";

}  // namespace kestova
