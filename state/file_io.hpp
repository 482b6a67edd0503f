#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestova {

// True when no entry of any kind, not even a dangling link, has this name.
bool nothing_at(const std::string& path);

// The whole content of a file, or nothing with the system's error text.
std::optional<std::string> read_whole_file(const std::string& path, std::string& error);

// Writes the content to a new file beside the target and renames it over the
// target, so a failed save never leaves a half-written file. False on failure,
// with nothing left behind but the old file.
bool replace_file(const std::string& path, std::string_view content);

}  // namespace kestova
