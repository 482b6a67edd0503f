#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "renaming/no_replace_rename.hpp"

namespace kestova {

// Only where links are unsupported as well: test, then rename.
std::error_code rename_by_link(DirHandle old_dir, const char* old_name, DirHandle new_dir,
                               const char* new_name, const BeforeLink& before_link,
                               const BeforeUnguarded& before_unguarded) {
    const auto from_errno = [](int code) { return std::error_code(code, std::generic_category()); };
    if (before_link) before_link();
    if (::linkat(old_dir.fd, old_name, new_dir.fd, new_name, 0) == 0) {
        if (::unlinkat(old_dir.fd, old_name, 0) == 0) return {};
        const int code = errno;
        ::unlinkat(new_dir.fd, new_name, 0);
        return from_errno(code);
    }
    const int code = errno;
    // A drive without links may say so as a refusal: sshfs to a server whose
    // folder is on FAT or exFAT gives EACCES. Where the folder truly takes no
    // change, the rename below gives its own reason.
    if (code != EPERM && code != EACCES && code != ENOTSUP && code != EOPNOTSUPP && code != EXDEV &&
        code != EMLINK)
        return from_errno(code);
    if (before_unguarded && !before_unguarded()) return from_errno(ECANCELED);
    struct stat st {};
    if (::fstatat(new_dir.fd, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) return from_errno(EEXIST);
    if (::renameat(old_dir.fd, old_name, new_dir.fd, new_name) == 0) return {};
    return from_errno(errno);
}

}  // namespace kestova
