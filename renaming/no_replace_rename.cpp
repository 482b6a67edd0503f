/*
 * Renames an entry through the platform's own no-replace call, chosen at compile time. Linux and
 * macOS turn to rename_by_link only when the error says the flag or call is not supported; Windows
 * has a single move. Success is an empty error_code.
 */
#include "renaming/no_replace_rename.hpp"

#include <cerrno>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(__APPLE__)
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace kestova {

namespace {

std::error_code from_errno(int code) { return {code, std::generic_category()}; }

}  // namespace

#ifndef _WIN32
// Only where links are unsupported as well: test, then rename.
std::error_code rename_by_link(DirHandle old_dir, const char* old_name, DirHandle new_dir,
                               const char* new_name) {
    // linkat itself refuses a taken new name with EEXIST, so no test is needed before it.
    if (::linkat(old_dir.fd, old_name, new_dir.fd, new_name, 0) == 0) {
        if (::unlinkat(old_dir.fd, old_name, 0) == 0) return {};
        // Kept before the clean-up call, which may overwrite errno. The new link is taken back so
        // that the file is left under its old name, and the caller learns why the removal failed.
        const int code = errno;
        ::unlinkat(new_dir.fd, new_name, 0);
        return from_errno(code);
    }
    const int code = errno;
    // These codes say that no link can be made here. Others, EEXIST among them, are final answers
    // and must not lead on to a plain rename, which replaces its target.
    if (code != EPERM && code != ENOTSUP && code != EOPNOTSUPP && code != EXDEV && code != EMLINK)
        return from_errno(code);
    struct stat st {};
    // Without following links, a symbolic link that points nowhere still counts as holding the
    // name.
    if (::fstatat(new_dir.fd, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) return from_errno(EEXIST);
    if (::renameat(old_dir.fd, old_name, new_dir.fd, new_name) == 0) return {};
    return from_errno(errno);
}
#endif

#if defined(__linux__)
std::error_code rename_no_replace(DirHandle old_dir, const NativeChar* old_name, DirHandle new_dir,
                                  const NativeChar* new_name) {
    if (::syscall(SYS_renameat2, old_dir.fd, old_name, new_dir.fd, new_name, RENAME_NOREPLACE) == 0)
        return {};
    // EINVAL comes from a file system that does not know the flag, ENOSYS from a kernel without
    // the call.
    if (errno != EINVAL && errno != ENOSYS) return from_errno(errno);
    return rename_by_link(old_dir, old_name, new_dir, new_name);
}
#elif defined(__APPLE__)
std::error_code rename_no_replace(DirHandle old_dir, const NativeChar* old_name, DirHandle new_dir,
                                  const NativeChar* new_name) {
    if (::renameatx_np(old_dir.fd, old_name, new_dir.fd, new_name, RENAME_EXCL) == 0) return {};
    if (errno != ENOTSUP && errno != EINVAL) return from_errno(errno);
    return rename_by_link(old_dir, old_name, new_dir, new_name);
}
#elif defined(_WIN32)
std::error_code rename_no_replace(DirHandle old_dir, const NativeChar* old_name, DirHandle new_dir,
                                  const NativeChar* new_name) {
    // Names are full paths here. Without MOVEFILE_REPLACE_EXISTING the move
    // fails when the target exists.
    (void)old_dir;
    (void)new_dir;
    if (::MoveFileExW(old_name, new_name, 0)) return {};
    // A Windows error number, so it needs the system category; the generic one would read it as an
    // errno value.
    return {static_cast<int>(::GetLastError()), std::system_category()};
}
#endif

}  // namespace kestova
