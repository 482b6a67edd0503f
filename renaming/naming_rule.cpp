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

NativeString join_path(const NativeString& folder, const NativeString& name) {
    return (std::filesystem::path(folder) / std::filesystem::path(name)).native();
}

NativeString last_component(const NativeString& path) {
#ifdef _WIN32
    const auto cut = path.find_last_of(L"/\\");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == NativeString::npos ? path : path.substr(cut + 1);
}

}  // namespace kestova
