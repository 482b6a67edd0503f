#include "state/file_io.hpp"

#include <filesystem>
#include <system_error>

namespace kestova {

bool nothing_at(const std::string& path) {
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void remove_data_file(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    // A folder of that name is no file of ours.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        std::filesystem::remove(path, ec);
}

Saved replace_file(const std::string& path, std::string_view content, Flush flush) {
    return replace_file_with(
        path, [content](const PieceWriter& write) { return write(content); }, flush);
}

}  // namespace kestova
