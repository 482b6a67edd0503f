#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestova {

// A mount as the system's mount table gives it (Linux): the file system's
// type ("ext4", "fuseblk", "fuse.fusefat"), its source ("/dev/sdb1", or
// what a FUSE driver names) and where it is mounted.
struct MountEntry {
    std::string type;
    std::string source;
    std::string mount_point;
};

// The mount whose device numbers these are (st_dev); nothing elsewhere.
std::optional<MountEntry> mount_entry_of(std::uint64_t device);

// The FUSE driver that serves the mount point, as its own arguments name it:
// its program ("mount.exfat-fuse", "ntfs-3g") and the block device it reads
// (fusefat leaves that out of the mount table). Any process may read
// another's arguments, unlike the device itself.
struct FuseDriver {
    std::string program;  // the file name alone
    std::optional<std::string> device;
};
std::optional<FuseDriver> fuse_driver_of(const std::string& mount_point);

// The file system types statfs tells (Linux).
namespace magic {
inline constexpr unsigned long kFat = 0x4d44, kExfat = 0x2011BAB0, kNtfs = 0x5346544e, kFuse = 0x65735546;
inline constexpr unsigned long kExt = 0xEF53, kF2fs = 0xF2F52010, kTmpfs = 0x01021994;
inline constexpr unsigned long kBtrfs = 0x9123683E, kXfs = 0x58465342;
}  // namespace magic

}  // namespace kestova
