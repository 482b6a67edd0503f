#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "names/native_name.hpp"

namespace kestova {

// What tells one file or folder from every other while it exists, whatever
// path reaches it: device and inode on POSIX, volume serial number and file
// index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index_high = 0;
    std::uint64_t index_low = 0;

    bool operator==(const FileIdentity&) const = default;

    // A fixed number of bytes, little-endian, for files that store it.
    static constexpr std::size_t kBytes = 24;
    std::string bytes() const;
    static FileIdentity from_bytes(std::string_view bytes);  // exactly kBytes
};

// The identity of what the path names, links followed or not; nothing when it
// cannot be told (nothing there, no search permission).
std::optional<FileIdentity> identity_of(const NativeString& path, bool follow_links = true);

// What a rename leaves as it was and a replug of the drive too, unlike the
// numbers of an identity: the entry's size and last change of its content;
// with its birth time, where the file system keeps one, what a copy cannot keep.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds, in the file system's own resolution
    std::int64_t born = 0;      // nanoseconds; 0 where the file system keeps no birth time
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the entry itself (a link is not followed); nothing when there is none.
std::optional<FileStamp> stamp_of(const NativeString& path);

// How far apart two birth times of one file may be read on the folder's drive:
// its file system's resolution (nanoseconds on ext4, 100 ns on NTFS, 10 ms on
// exFAT, 2 s on FAT and wherever it cannot be told).
std::int64_t birth_time_resolution(const NativeString& folder);

// The serial number or UUID that the file system on the folder's drive was
// given when it was made: the same card whatever device or mount point it
// comes back under, another card (or a copy onto one) otherwise. Read the ways
// a desktop user can: what the file system answers through the folder, the
// device's first sectors where it may be opened, the system's names of
// devices by their UUID. Nothing where none tells (a network share).
std::optional<std::string> volume_serial_of(const NativeString& folder);

// Whether two serials name one file system, however each was read (a full
// UUID and the 64 bits statfs folds it into; FAT's and exFAT's four bytes).
bool same_volume_serial(std::string_view a, std::string_view b);

// The serial of the block device with these numbers, as the name of a link to
// it in the folder of links named by file system UUID tells it
// ("/dev/disk/by-uuid"); the mount's type tells whose UUID a long one is.
std::optional<std::string> serial_by_uuid_link(const NativeString& links, std::uint64_t device,
                                               const std::string& mount_type);

// The path's drive gives each name a number of its own, so two names of one
// file do not share one (sshfs, other FUSE drivers): identities tell nothing there.
bool numbers_names_afresh(const NativeString& path);

// Both paths reach the same existing folder or file (a link or "." included).
bool same_entry(const NativeString& a, const NativeString& b);

}  // namespace kestova
