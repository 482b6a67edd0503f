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

}  // namespace kestova
