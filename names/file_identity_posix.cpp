/*
 * Asks the system for an entry's numbers, size and times, and reads a drive's serial from its
 * first sectors. Identity and stamp each take one system call on the path. The serial takes a
 * chain on Linux: the folder's device number leads to its mount, the mount to its device file, and
 * the first 2048 bytes of that to the serial. A failure at any step gives nothing.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "names/file_identity.hpp"
#include "names/mount_table.hpp"

namespace kestova {

std::optional<FileIdentity> identity_of(const NativeString& path, bool follow_links) {
    // c_str() is read only up to the first NUL, so such a path would silently name another entry.
    if (path.empty() || holds_nul(path)) return std::nullopt;
    struct stat st {};
    const int result = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (result != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileStamp> stamp_of(const NativeString& path) {
    if (path.empty() || holds_nul(path)) return std::nullopt;
#ifdef __linux__
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) !=
        0)
        return std::nullopt;
    const auto nanoseconds = [](const struct statx_timestamp& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    // The mask tells which fields the file system filled in; a birth time it did not give becomes
    // 0.
    return FileStamp{st.stx_size, nanoseconds(st.stx_mtime),
                     (st.stx_mask & STATX_BTIME) ? nanoseconds(st.stx_btime) : 0};
#else
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    const auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
#ifdef __APPLE__
    return FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtimespec),
                     nanoseconds(st.st_birthtimespec)};
#else
    return FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), 0};
#endif
#endif
}

#ifdef __linux__
namespace {

std::uint16_t at16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The serial in the first sectors of the file systems a card or stick carries.
std::optional<std::string> serial_in(const unsigned char* head, std::size_t size) {
    const auto text = [head](std::size_t at, std::size_t n) { return std::string(head + at, head + at + n); };
    // The ext superblock begins at byte 1024, past the boot sector. It is looked for first because
    // the 55 AA mark tested next is no part of ext.
    if (size >= 2048 && at16(head + 1024 + 0x38) == 0xEF53) return "ext:" + text(1024 + 0x68, 16);
    if (size < 512 || head[510] != 0x55 || head[511] != 0xAA) return std::nullopt;
    if (text(3, 8) == "EXFAT   ") return "exfat:" + text(100, 4);
    if (text(3, 8) == "NTFS    ") return "ntfs:" + text(72, 8);
    // FAT32 has a longer header than FAT12 and FAT16, so its type text and serial sit further on:
    // at 82 and 67 against 54 and 39.
    if (text(82, 5) == "FAT32") return "fat:" + text(67, 4);
    if (text(54, 3) == "FAT") return "fat:" + text(39, 4);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> volume_serial_of(const NativeString& folder) {
    struct stat st {};
    if (folder.empty() || holds_nul(folder) || ::stat(folder.c_str(), &st) != 0) return std::nullopt;
    // The device a mount reads from: "/dev/sdb1", or the loop device a FUSE driver was given.
    const auto mount = mount_entry_of(st.st_dev);
    if (!mount || !mount->source.starts_with("/dev/")) return std::nullopt;
    const std::string& source = mount->source;
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat device {};
    unsigned char head[2048] = {};
    const bool block = ::fstat(fd, &device) == 0 && S_ISBLK(device.st_mode);
    // Anything but a block device is left unread. A short read still counts, since serial_in gets
    // the number of bytes and checks it before it looks.
    const ssize_t got = block ? ::pread(fd, head, sizeof head, 0) : -1;
    ::close(fd);
    if (got <= 0) return std::nullopt;
    return serial_in(head, static_cast<std::size_t>(got));
}
#else
std::optional<std::string> volume_serial_of(const NativeString&) { return std::nullopt; }
#endif

}  // namespace kestova
