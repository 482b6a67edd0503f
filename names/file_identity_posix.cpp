#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/msdos_fs.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#else
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>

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
    FileStamp stamp{st.stx_size, nanoseconds(st.stx_mtime),
                    (st.stx_mask & STATX_BTIME) ? nanoseconds(st.stx_btime) : 0};
    // ntfs-3g gives NTFS's own birth time as an attribute: 100 ns steps since 1601.
    std::uint64_t ntfs_time = 0;
    if (stamp.born == 0 && ::lgetxattr(path.c_str(), "system.ntfs_crtime", &ntfs_time, sizeof ntfs_time) ==
                               static_cast<ssize_t>(sizeof ntfs_time)) {
        constexpr std::int64_t kFrom1601 = 116'444'736'000'000'000;
        stamp.born = (static_cast<std::int64_t>(ntfs_time) - kFrom1601) * 100;
    }
    return stamp;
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

std::string little_endian(std::uint64_t value, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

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

std::optional<std::string> serial_on_device(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;  // a desktop user may not open /dev/sdb1
    struct stat st {};
    unsigned char head[2048] = {};
    const bool block = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
    const ssize_t got = block ? ::pread(fd, head, sizeof head, 0) : -1;
    ::close(fd);
    if (got <= 0) return std::nullopt;
    return serial_in(head, static_cast<std::size_t>(got));
}

std::string kind_of_uuid(const std::string& mount_type) {
    return mount_type.starts_with("ext") ? "ext" : mount_type;
}

// What the file system answers through the folder itself, which any user who
// reaches the folder may ask: FAT's volume id, the UUID the kernel keeps for
// the file system (ext4, XFS, Btrfs), or ext's folded into statfs's f_fsid on
// kernels that do not give the UUID.
std::optional<std::string> serial_through_folder(const NativeString& folder, const MountEntry& mount) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> serial;
    if (mount.type == "vfat" || mount.type == "msdos") {
        std::uint32_t id = 0;
        if (::ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &id) == 0) serial = "fat:" + little_endian(id, 4);
    }
    struct {
        std::uint8_t length;
        std::uint8_t uuid[16];
    } fs_uuid{};
    constexpr unsigned long kGetFsUuid = _IOR(0x15, 0, decltype(fs_uuid));  // FS_IOC_GETFSUUID, Linux 6.5
    if (!serial && ::ioctl(fd, kGetFsUuid, &fs_uuid) == 0 && fs_uuid.length == 16)
        serial = kind_of_uuid(mount.type) + ":" + std::string(fs_uuid.uuid, fs_uuid.uuid + 16);
    struct statfs fs {};
    if (!serial && mount.type.starts_with("ext") && ::fstatfs(fd, &fs) == 0) {
        int words[2];
        std::memcpy(words, &fs.f_fsid, sizeof words);
        serial = "ext-fsid:" + little_endian(static_cast<std::uint32_t>(words[0]), 4) +
                 little_endian(static_cast<std::uint32_t>(words[1]), 4);
    }
    ::close(fd);
    return serial;
}

std::optional<std::string> bytes_of_hex(std::string_view hex, bool reversed) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const auto digit = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    if (hex.size() % 2 != 0) return std::nullopt;
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

// A by-uuid name as blkid writes it: "ABCD-1234" FAT's and exFAT's serial,
// "0123456789ABCDEF" NTFS's, both numbers read little-endian; a UUID's bytes
// in their order.
std::optional<std::string> serial_of_uuid_name(const std::string& name, const std::string& mount_type) {
    if (name.size() == 9 && name[4] == '-')
        if (const auto bytes = bytes_of_hex(name.substr(0, 4) + name.substr(5), true)) return "fat:" + *bytes;
    if (name.size() == 16)
        if (const auto bytes = bytes_of_hex(name, true)) return "ntfs:" + *bytes;
    std::string digits = name;
    std::erase(digits, '-');
    if (name.size() == 36 && digits.size() == 32)
        if (const auto bytes = bytes_of_hex(digits, false)) return kind_of_uuid(mount_type) + ":" + *bytes;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> serial_by_uuid_link(const NativeString& links, std::uint64_t device,
                                               const std::string& mount_type) {
    std::error_code ec;
    for (const auto& link : std::filesystem::directory_iterator(links, ec)) {
        struct stat st {};
        if (::stat(link.path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device) continue;
        return serial_of_uuid_name(link.path().filename().string(), mount_type);
    }
    return std::nullopt;
}

std::optional<std::string> volume_serial_of(const NativeString& folder) {
    struct stat st {};
    if (folder.empty() || holds_nul(folder) || ::stat(folder.c_str(), &st) != 0) return std::nullopt;
    const auto mount = mount_entry_of(st.st_dev);
    if (!mount) return std::nullopt;
    if (auto serial = serial_through_folder(folder, *mount)) return serial;
    // The device a mount reads from: "/dev/sdb1", or the loop device a FUSE
    // driver was given, in the table or in the driver's own arguments.
    std::optional<std::string> device;
    if (mount->source.starts_with("/dev/"))
        device = mount->source;
    else if (mount->type.starts_with("fuse"))
        if (const auto driver = fuse_driver_of(mount->mount_point)) device = driver->device;
    if (!device) return std::nullopt;
    if (auto serial = serial_on_device(*device)) return serial;
    // A kernel driver's mount has the device's numbers; a FUSE driver's its own.
    struct stat block {};
    std::uint64_t numbers = st.st_dev;
    if (mount->type.starts_with("fuse")) {
        if (::stat(device->c_str(), &block) != 0 || !S_ISBLK(block.st_mode)) return std::nullopt;
        numbers = block.st_rdev;
    }
    return serial_by_uuid_link("/dev/disk/by-uuid", numbers, mount->type);
}

bool numbers_names_afresh(const NativeString& path) {
    struct statfs fs {};
    return !path.empty() && !holds_nul(path) && ::statfs(path.c_str(), &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) == magic::kFuse;
}

std::int64_t birth_time_resolution(const NativeString& folder) {
    using namespace magic;
    constexpr std::int64_t kFatTimes = 2'000'000'000, kExfatTimes = 10'000'000, kNtfsTimes = 100;
    struct statfs fs {};
    if (folder.empty() || holds_nul(folder) || ::statfs(folder.c_str(), &fs) != 0) return kFatTimes;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case kExt:
        case kF2fs:
        case kTmpfs:
        case kBtrfs:
        case kXfs:
            return 1;
        case kNtfs:
            return kNtfsTimes;
        case kExfat:
            return kExfatTimes;
        case kFuse: {
            // ntfs-3g's and exFAT drivers' "fuseblk"; any other FUSE driver may keep FAT's.
            struct stat st {};
            const auto mount = ::stat(folder.c_str(), &st) == 0 ? mount_entry_of(st.st_dev) : std::nullopt;
            return mount && mount->type == "fuseblk" ? kExfatTimes : kFatTimes;
        }
        default:
            return kFatTimes;
    }
}
#else
std::optional<std::string> volume_serial_of(const NativeString&) { return std::nullopt; }

bool numbers_names_afresh(const NativeString&) { return false; }

std::optional<std::string> serial_by_uuid_link(const NativeString&, std::uint64_t, const std::string&) {
    return std::nullopt;
}

std::int64_t birth_time_resolution(const NativeString& folder) {
    struct statfs fs {};
    if (folder.empty() || holds_nul(folder) || ::statfs(folder.c_str(), &fs) != 0) return 2'000'000'000;
    const std::string type = fs.f_fstypename;
    if (type == "apfs") return 1;
    if (type == "ntfs") return 100;
    if (type == "exfat") return 10'000'000;
    return type == "hfs" ? 1'000'000'000 : 2'000'000'000;
}
#endif

}  // namespace kestova
