#include "state/file_io.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace kestova {

bool nothing_at(const std::string& path) {
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::optional<std::string> read_whole_file(const std::string& path, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = std::make_error_code(std::errc::is_a_directory).message();
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::generic_category().message(errno != 0 ? errno : EIO);
        return std::nullopt;
    }
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = std::generic_category().message(errno != 0 ? errno : EIO);
        return std::nullopt;
    }
    return content;
}

bool replace_file(const std::string& path, std::string_view content) {
    static std::mt19937_64 random{std::random_device{}()};
    const std::string temp = path + ".tmp-" + std::to_string(random() % 1'000'000'000);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    return true;
}

}  // namespace kestova
