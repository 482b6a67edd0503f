#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestova {

// True when no entry of any kind, not even a dangling link, has this name.
bool nothing_at(const std::string& path);

// The whole content of a data file, or nothing with a description of the fault.
// Only a regular file (links followed) of at most max_bytes is read; a FIFO, a
// device or a folder is refused without being opened for reading, so a reader
// never blocks and never takes more memory than the limit.
std::optional<std::string> read_data_file(const std::string& path, std::uint64_t max_bytes,
                                          std::string& error);

// Whether a save waits until the content is on the disk. The settings, saved
// at every key typed into the folder field, do not: typing never waits for it.
enum class Flush { to_disk, skip };

// How a save went: true when the file holds the new content, otherwise the
// system's reason.
struct Saved {
    std::error_code error;
    explicit operator bool() const { return !error; }
};

// Replaces the file's content so that a crash leaves the old content or the
// new, never a mix: a temporary file beside the target, (flushed,) renamed over
// it, and the folder flushed. A link is followed and stays a link. Where the
// folder takes no new file but the file itself is writable, the file is
// rewritten in place.
Saved replace_file(const std::string& path, std::string_view content, Flush flush = Flush::to_disk);

// The same for content made piece by piece: `produce` hands each piece to the
// writer it is given, and returns false (as does the writer) on failure.
using PieceWriter = std::function<bool(std::string_view piece)>;
Saved replace_file_with(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
                        Flush flush = Flush::to_disk);

// Moves a finished file over the target in one step and flushes the folder,
// so the target holds the old content or the new. Refuses a target that is a
// link or anything but a regular file, which a save would treat otherwise.
bool move_over(const std::string& from, const std::string& to);

// The machine's physical memory, or 0 when it cannot be told.
std::uint64_t physical_memory_bytes();

// Removes whatever has the name, unless it is a folder; failures are ignored.
void remove_data_file(const std::string& path);

// Removes temporary files that a save cut off by a crash left beside the file
// (only names of the pattern replace_file uses).
void remove_stale_temp_files(const std::string& path);

}  // namespace kestova
