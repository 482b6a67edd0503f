// POSIX paths: one separator, "/".
#include "renaming/naming_rule.hpp"

namespace kestova {

// What std::filesystem::path's operator/ gives on POSIX.
void join_path_into(const NativeString& folder, NativeView name, NativeString& joined) {
    if (!name.empty() && name.front() == '/') {
        joined = name;
        return;
    }
    const bool separator = !folder.empty() && folder.back() != '/';
    joined.clear();
    joined.reserve(folder.size() + separator + name.size());
    joined += folder;
    if (separator) joined += '/';
    joined += name;
}

}  // namespace kestova
