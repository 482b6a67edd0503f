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
void join_path_into(const NativeString& folder, const NativeString& name, NativeString& joined) {
    joined = (std::filesystem::path(folder) / std::filesystem::path(name)).native();
}
#else
// What std::filesystem::path's operator/ gives on POSIX.
void join_path_into(const NativeString& folder, const NativeString& name, NativeString& joined) {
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
#endif

NativeString join_path(const NativeString& folder, const NativeString& name) {
    NativeString joined;
    join_path_into(folder, name, joined);
    return joined;
}

NativeString last_component(std::basic_string_view<NativeString::value_type> path) {
#ifdef _WIN32
    const auto cut = path.find_last_of(L"/\\");
#else
    const auto cut = path.find_last_of('/');
#endif
    return NativeString(cut == NativeString::npos ? path : path.substr(cut + 1));
}

}  // namespace kestova
