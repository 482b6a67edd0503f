#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "names/native_name.hpp"

namespace kestova {

// True when no entry of any kind, not even a dangling link, has this name.
bool nothing_at(const std::string& path);
// A regular file, links followed: what may hold a record, unlike a folder or a
// dangling link in its place.
bool holds_a_file_at(const std::string& path);

// A data file open for reading piece by piece. Only a regular file (links
// followed) of at most max_bytes is opened; a FIFO, a device or a folder is
// refused without being opened for reading, so a reader never blocks.
class DataFileStream {
public:
    // Nothing, with a description of the fault, when the file cannot be read.
    static std::unique_ptr<DataFileStream> open(const std::string& path, std::uint64_t max_bytes,
                                                std::string& error);
    ~DataFileStream();
    DataFileStream(const DataFileStream&) = delete;
    DataFileStream& operator=(const DataFileStream&) = delete;

    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }
    // Up to n bytes from the offset, fewer only at the end of the file; -1 on a
    // failure, described in error.
    std::int64_t read_at(std::uint64_t offset, char* out, std::size_t n, std::string& error) const;
    // Exactly n bytes from the offset, in as many reads as the drive serves
    // them in; false, described in error, on a failure or an early end.
    bool read_all_at(std::uint64_t offset, char* out, std::size_t n, std::string& error) const;

private:
    DataFileStream(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::intptr_t handle_;
    std::uint64_t size_;
};

// The whole content of a data file under the same rules, or nothing with a
// description of the fault.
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

// Whether a save of the file could go through now, as far as can be told
// without changing it: a new file can be made beside it (one is, and goes at
// once), or the file itself can be opened for writing in place.
Saved could_replace(const std::string& path);

// Room on the disk, held for bytes that a later save of a file will write:
// a temporary file of that save's pattern beside it, so a crash leaves
// nothing that a start does not clear away. Given back when this goes.
class HeldRoom {
public:
    HeldRoom() = default;
    explicit HeldRoom(std::filesystem::path file) : file_(std::move(file)) {}
    HeldRoom(HeldRoom&& other) noexcept : file_(std::exchange(other.file_, {})) {}
    HeldRoom& operator=(HeldRoom&& other) noexcept {
        if (this != &other) {
            release();
            file_ = std::exchange(other.file_, {});
        }
        return *this;
    }
    ~HeldRoom() { release(); }
    // Given back now, just before the save that needs it.
    void release();

private:
    std::filesystem::path file_;
};

// Takes bytes of room on the disk beside the file at path, written for real
// (a drive that says it has room but refuses the bytes refuses them here).
// Where the folder takes no new file, nothing is held and the answer is
// could_replace's: a save then rewrites the file in place, taking its room
// before a byte changes.
Saved hold_room(const std::string& path, std::uint64_t bytes, HeldRoom& held);

// Moves a finished file over the target in one step and flushes the folder,
// (both folders, where they are two), so the target holds the old content or
// the new. Refuses a target that is a
// link or anything but a regular file, which a save would treat otherwise.
bool move_over(const std::string& from, const std::string& to);

// Adds the bytes at the file's end and (when asked) flushes it to the disk.
bool append_data_file(const std::string& path, std::string_view bytes, Flush flush);

// Cuts the file to its first size bytes and flushes it to the disk.
bool cut_data_file(const std::string& path, std::uint64_t size);

// The machine's physical memory, or 0 when it cannot be told.
std::uint64_t physical_memory_bytes();

// The least of the limits this process runs under: its control group's memory
// limit (cgroup v2 and v1, its own group and those above it), RLIMIT_AS and
// RLIMIT_DATA; on Windows a job object's limit. 0 when there is none.
std::uint64_t process_memory_limit_bytes();

// Removes whatever has the name, unless it is a folder; failures are ignored.
void remove_data_file(const std::string& path);

// The name of a temporary file that a save of the file named file_name makes
// ("kestova_undo.pkl.tmp-3f09a1c2b7e4").
bool is_temp_file_of(NativeView name, NativeView file_name);

// The names of our own data files in one folder, and of their saves'
// temporary files, compared as that folder's file system compares names.
class OwnNames {
public:
    // The data files by their paths; ignore_case where the drive takes names
    // that differ only in case for one file.
    OwnNames(const std::vector<std::string>& data_files, bool ignore_case);
    bool operator()(NativeView name) const;

private:
    std::vector<NativeString> names_;  // bare names, folded where case is ignored
    bool ignore_case_;
};

// Removes temporary files that a save cut off by a crash left beside the file
// (only names of the pattern replace_file uses).
void remove_stale_temp_files(const std::string& path);

}  // namespace kestova
