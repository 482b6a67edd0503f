#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "renaming/no_replace_rename.hpp"

namespace kestova {

std::error_code rename_no_replace(DirHandle old_dir, const NativeChar* old_name, DirHandle new_dir,
                                  const NativeChar* new_name, const BeforeLink& before_link,
                                  const BeforeUnguarded& before_unguarded) {
    if (::renameatx_np(old_dir.fd, old_name, new_dir.fd, new_name, RENAME_EXCL) == 0) return {};
    if (errno != ENOTSUP && errno != EINVAL) return {errno, std::generic_category()};
    return rename_by_link(old_dir, old_name, new_dir, new_name, before_link, before_unguarded);
}

}  // namespace kestova
