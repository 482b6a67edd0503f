#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "names/name_list.hpp"
#include "names/native_name.hpp"
#include "renaming/name_rules.hpp"

namespace kestova {

// Answers true for the names of our own files in a folder (settings, record,
// journals, lock and their temporary files): none of them is ever planned, and
// no file is ever given one of them, or our next save would write over it.
using NameFilter = std::function<bool(NativeView name)>;

// Why a file cannot be given the new name in its folder, or nullptr.
const char* new_name_refusal(NativeView new_name, const NameFilter& own_names);

// A listed file whose new name the batch will refuse: its place among the
// planned names, and why.
struct RefusedName {
    std::size_t index;
    std::string reason;
};

// Every refused new name of the planned names, in their order: by us (above),
// by the folder's file system (rules), or taken by a planned file that comes
// later in the plan and so still has that name then.
std::vector<RefusedName> refused_new_names(const NativeString& prefix, const NativeString& connector,
                                           const NameList& names, const NameFilter& own_names,
                                           const NameRules& rules = {});

inline constexpr const char* kOwnNameReason = "与 Kestova 自己的数据文件同名，不能使用";
// Another planned file, not yet renamed away when this one's turn comes, holds the new name.
inline constexpr const char* kTakenNameReason = "新文件名已被文件夹中的文件占用";

}  // namespace kestova
