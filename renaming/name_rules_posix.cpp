// POSIX: the folder's own file system, as statfs tells it.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#endif

#include <string>

#include "names/mount_table.hpp"
#include "renaming/name_rules.hpp"

namespace kestova {

namespace {

NameRules windows_family() { return {true, false, true, true, true}; }

NameRules case_sensitive() {
    NameRules rules;
    rules.ignores_case = false;
    return rules;
}

#ifdef __linux__
// Whether a folder of a file system that can fold case per folder (ext4, f2fs,
// tmpfs) does; unsure (no read permission) counts as folding.
NameRules by_case_folding_flag(const NativeString& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    int flags = 0;
    const int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    const int error = errno;
    ::close(fd);
    constexpr int kCaseFold = 0x40000000;  // FS_CASEFOLD_FL, missing from older headers
    // A file system without these flags has no case folding either.
    if (result != 0)
        return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL ? case_sensitive() : NameRules{};
    return (flags & kCaseFold) != 0 ? NameRules{} : case_sensitive();
}
#endif

}  // namespace

NameRules name_rules_of(const NativeString& folder) {
    if (folder.empty() || holds_nul(folder)) return {};
#ifdef __linux__
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return {};
    using namespace magic;
    // File systems that always tell case apart; any other may not (SMB shares,
    // HFS+, JFS, 9p from a Windows host...) and is taken to fold.
    constexpr unsigned long kCaseSensitive[] = {kBtrfs,
                                                kXfs,
                                                0x858458f6 /* ramfs */,
                                                0x2fc12fc1 /* zfs */,
                                                0x6969 /* nfs */,
                                                0x794c7630 /* overlayfs */,
                                                0x52654973 /* reiserfs */,
                                                0x73717368 /* squashfs */};
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type == kFat || type == kExfat || type == kNtfs) return windows_family();
    // Linux's SMB client checks the no-replace flag itself, not on the server.
    constexpr unsigned long kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
    if (type == kCifs || type == kSmb2) {
        NameRules rules;
        rules.unguarded_drive = "SMB";
        return rules;
    }
    if (type == kExt || type == kF2fs || type == kTmpfs) return by_case_folding_flag(folder);
    for (const unsigned long sensitive : kCaseSensitive)
        if (type == sensitive) return case_sensitive();
    if (type != kFuse) return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    // On a desktop a block device through FUSE is an NTFS or exFAT drive.
    // "fuseblk" (exfat-fuse and ntfs-3g name no subtype) or "fuse.<subtype>".
    const auto mount = mount_entry_of(st.st_dev);
    const std::string fuse = mount ? mount->type : std::string();
    NameRules rules;
    if (fuse == "fuseblk" || fuse.find("fat") != std::string::npos || fuse.find("ntfs") != std::string::npos)
        rules = windows_family();
    // sshfs and FAT and exFAT drivers through FUSE take neither the flag nor, on
    // such drives, links (ntfs-3g does take links).
    if (fuse == "fuse.sshfs") {
        rules.unguarded_drive = "sshfs";
    } else if (fuse == "fuse.fusefat") {
        rules.unguarded_drive = "fusefat 驱动的 FAT";
    } else if (fuse == "fuseblk" || fuse.find("exfat") != std::string::npos) {
        const auto driver = fuse_driver_of(mount->mount_point);
        if (fuse != "fuseblk" || (driver && driver->program.find("exfat") != std::string::npos))
            rules.unguarded_drive = "FUSE 驱动的 exFAT";
    }
    return rules;
#else
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return {};
    const std::string type = fs.f_fstypename;
    if (type == "msdos" || type == "exfat" || type == "ntfs" || type == "ufsd_NTFS") return windows_family();
    // APFS and HFS+ say per volume; 0 is "ignores case", -1 "cannot tell".
    return ::pathconf(folder.c_str(), _PC_CASE_SENSITIVE) == 1 ? case_sensitive() : NameRules{};
#endif
}

}  // namespace kestova
