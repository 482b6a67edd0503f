#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestova {

// True when no entry of any kind, not even a dangling link, has this name.
bool nothing_at(const std::string& path);

// The whole content of a data file, or nothing with a description of the fault.
// Only a regular file (links followed) of at most max_bytes is read; a FIFO, a
// device or a folder is refused without being opened for reading, so a reader
// never blocks and never takes more memory than the limit.
std::optional<std::string> read_data_file(const std::string& path, std::uint64_t max_bytes,
                                          std::string& error);

// Replaces the file's content so that a crash or a power cut leaves the old
// content or the new, never a mix: a temporary file beside the target, flushed,
// renamed over it, and the folder flushed. A link is followed and stays a link.
// Where the folder takes no new file but the file itself is writable, the file
// is rewritten in place. False on failure.
bool replace_file(const std::string& path, std::string_view content);

// Removes temporary files that a save cut off by a crash left beside the file
// (only names of the pattern replace_file uses).
void remove_stale_temp_files(const std::string& path);

}  // namespace kestova
