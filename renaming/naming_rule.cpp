#include "renaming/naming_rule.hpp"

#include <filesystem>

namespace kestova {

NativeString new_name(const NativeString& prefix, const NativeString& connector,
                      const NativeString& old_name) {
    NativeString result;
    result.reserve(prefix.size() + connector.size() + old_name.size());
    result += prefix;
    result += connector;
    result += old_name;
    return result;
}

#ifdef _WIN32
NativeString join_path(const NativeString& folder, const NativeString& name) {
    return (std::filesystem::path(folder) / std::filesystem::path(name)).native();
}
#else
// What std::filesystem::path's operator/ gives on POSIX, in one allocation.
NativeString join_path(const NativeString& folder, const NativeString& name) {
    if (!name.empty() && name.front() == '/') return name;
    const bool separator = !folder.empty() && folder.back() != '/';
    NativeString joined;
    joined.reserve(folder.size() + separator + name.size());
    joined += folder;
    if (separator) joined += '/';
    joined += name;
    return joined;
}
#endif

NativeString last_component(const NativeString& path) {
#ifdef _WIN32
    const auto cut = path.find_last_of(L"/\\");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == NativeString::npos ? path : path.substr(cut + 1);
}

}  // namespace kestova
