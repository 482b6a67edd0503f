#include <sys/stat.h>

#include "names/file_identity.hpp"

namespace kestova {

std::optional<FileIdentity> identity_of(const NativeString& path, bool follow_links) {
    if (path.empty() || holds_nul(path)) return std::nullopt;
    struct stat st {};
    const int result = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (result != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileStamp> stamp_of(const NativeString& path) {
    if (path.empty() || holds_nul(path)) return std::nullopt;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
#ifdef __APPLE__
    const struct timespec& modified = st.st_mtimespec;
#else
    const struct timespec& modified = st.st_mtim;
#endif
    return FileStamp{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec};
}

}  // namespace kestova
