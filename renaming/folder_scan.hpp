#pragma once

#include <optional>
#include <system_error>
#include <vector>

#include "names/native_name.hpp"

namespace kestova {

// True when an entry of any kind exists at the path, following links; a test
// that cannot be carried out answers no.
bool entry_exists(const NativeString& path);

// The names of the folder's regular files (links followed) in listing order,
// or nothing when the folder cannot be listed.
std::optional<std::vector<NativeString>> list_regular_files(const NativeString& folder,
                                                            std::error_code& error);

struct ExistenceResult {
    std::vector<NativeString> existing_files;
    std::vector<NativeString> missing_files;
};

// Splits the names by whether the folder joined with each still exists.
// Takes the names by value so a caller that is done with them can move them in.
ExistenceResult check_file_existence(const NativeString& folder, std::vector<NativeString> files);

// How many of the names the same test finds missing, without copying them.
std::size_t count_missing(const NativeString& folder, const std::vector<NativeString>& files);

}  // namespace kestova
