#include "state/file_io.hpp"

#include <filesystem>
#include <system_error>

namespace kestova {

bool nothing_at(const std::string& path) {
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace kestova
