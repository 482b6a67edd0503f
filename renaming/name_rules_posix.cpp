// POSIX: the folder's own file system, as statfs tells it.
#include <sys/mount.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#endif

#include <string>

#include "renaming/name_rules.hpp"

namespace kestova {

namespace {

NameRules windows_family() { return {true, false, true, true}; }

#ifdef __linux__
// A FUSE file system's type from the mount table: "fuseblk" (exfat-fuse and
// ntfs-3g name no subtype) or "fuse.<subtype>".
std::string fuse_type_of(dev_t device) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted) continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return {};
}
#endif

}  // namespace

NameRules name_rules_of(const NativeString& folder) {
    if (folder.empty() || holds_nul(folder)) return {};
#ifdef __linux__
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return {};
    constexpr unsigned long kFat = 0x4d44, kExfat = 0x2011BAB0, kNtfs = 0x5346544e, kFuse = 0x65735546;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type == kFat || type == kExfat || type == kNtfs) return windows_family();
    if (type != kFuse) return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    // On a desktop a block device through FUSE is an NTFS or exFAT drive.
    const std::string fuse = fuse_type_of(st.st_dev);
    if (fuse == "fuseblk" || fuse.find("fat") != std::string::npos || fuse.find("ntfs") != std::string::npos)
        return windows_family();
    return {};
#else
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return {};
    const std::string type = fs.f_fstypename;
    if (type == "msdos" || type == "exfat" || type == "ntfs" || type == "ufsd_NTFS") return windows_family();
    return {};
#endif
}

}  // namespace kestova
