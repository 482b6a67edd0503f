// Windows paths: "\\" and "/" both separate, and a drive letter or a root
// changes what a join gives, as std::filesystem::path's operator/ does it.
#include <filesystem>

#include "renaming/naming_rule.hpp"

namespace kestova {

void join_path_into(const NativeString& folder, NativeView name, NativeString& joined) {
    joined = (std::filesystem::path(folder) / std::filesystem::path(name)).native();
}

}  // namespace kestova
