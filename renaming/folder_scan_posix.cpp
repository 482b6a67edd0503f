// POSIX: one pass of readdir, whose entry type spares a stat for most names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/statfs.h>
#endif

#include <cerrno>
#include <string>

#include "renaming/folder_scan.hpp"

namespace kestova {

namespace {

// A known type settles the question without a call. Only links and unknown types cost a stat,
// which follows the link, so a dangling link is not a regular file.
bool is_regular_at(int dir_fd, const char* name, unsigned char type) {
    if (type == DT_REG) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool entry_exists(const NativeString& path) {
    if (holds_nul(path)) return false;  // the system would see a shorter path
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool may_answer_slowly(const NativeString& folder) {
    if (holds_nul(folder)) return false;
    struct statfs fs {};
    // A folder that cannot be examined counts as one that answers quickly.
    if (::statfs(folder.c_str(), &fs) != 0) return false;
#ifdef __linux__
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x65735546:  // FUSE
        case 0x6969:      // NFS
        case 0xff534d42:  // CIFS
        case 0xfe534d42:  // SMB2
        case 0x517b:      // SMB
        case 0x01021997:  // 9P
        case 0x00c36400:  // Ceph
            return true;
        default:
            return false;
    }
#else
    const std::string type = fs.f_fstypename;
    // "fuse" may stand anywhere in the type's name, while the other types must match whole.
    return type.find("fuse") != std::string::npos || type == "nfs" || type == "smbfs" || type == "afpfs" ||
           type == "webdav";
#endif
}

std::optional<NameList> list_regular_files(const NativeString& folder, std::error_code& error,
                                           Progress* progress, std::vector<bool>* listed,
                                           std::vector<bool>* hidden) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    // The listing's entry type answers for a real test only where one could be
    // carried out: in a folder that can be read but not searched, none can.
    struct stat self {};
    const bool searchable = ::fstatat(fd, ".", &self, 0) == 0;
    NameList names;
    if (listed) listed->clear();
    if (hidden) hidden->clear();
    ProgressTicker ticker(progress, 0);
    for (;;) {
        if (ticker.stop_before(names.size())) {
            ::closedir(dir);
            error = std::make_error_code(std::errc::operation_canceled);
            return std::nullopt;
        }
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        const unsigned char type = searchable ? entry->d_type : static_cast<unsigned char>(DT_UNKNOWN);
        if (is_regular_at(fd, name, type)) {
            names.push_back(name);
            if (listed) listed->push_back(type == DT_REG);
            if (hidden) hidden->push_back(false);
        }
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) {
        error.assign(read_error, std::generic_category());
        return std::nullopt;
    }
    ticker.finish(names.size());
    return names;
}

bool list_entries(const NativeString& folder, const ListedEntry& each, std::error_code& error) {
    const int fd = holds_nul(folder) ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        error.assign(holds_nul(folder) ? EINVAL : errno, std::generic_category());
        if (fd >= 0) ::close(fd);
        return false;
    }
    // In a folder that can be read but not searched no name can be used: the
    // listing vouches for none of them.
    struct stat self {};
    const bool searchable = ::fstatat(fd, ".", &self, 0) == 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        const ListedKind kind = !searchable || entry->d_type == DT_UNKNOWN ? ListedKind::unknown
                                : entry->d_type == DT_REG                  ? ListedKind::file
                                : entry->d_type == DT_LNK                  ? ListedKind::link
                                                                           : ListedKind::other;
        if (!each(name, kind)) {
            ::closedir(dir);
            error = std::make_error_code(std::errc::operation_canceled);
            return false;
        }
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) {
        error.assign(read_error, std::generic_category());
        return false;
    }
    return true;
}

bool folder_is_read_only(const NativeString& folder) {
    if (holds_nul(folder)) return false;
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) return true;
    // With the effective ids, as the renames will run; only a refusal counts, not a failure to ask.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EROFS || errno == EPERM;
}

}  // namespace kestova
