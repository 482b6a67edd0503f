#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestova {

// A mount as the system's mount table gives it (Linux): the file system's
// type ("ext4", "fuseblk", "fuse.fusefat") and its source ("/dev/sdb1", or
// what a FUSE driver names).
struct MountEntry {
    std::string type;
    std::string source;
};

// The mount whose device numbers these are (st_dev); nothing elsewhere.
std::optional<MountEntry> mount_entry_of(std::uint64_t device);

}  // namespace kestova
