/*
 * Gives tests scratch folders, a scoped working directory and whole-file access in raw bytes. Both
 * classes change the outside world in the constructor and reverse it in the destructor, so nested
 * scopes must unwind in reverse order. The destructors use the error_code overloads, so a failed
 * cleanup goes unreported instead of throwing while a test unwinds.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kestova::test {

TempDir::TempDir() {
    static std::mt19937_64 random{std::random_device{}()};
    // create_directory returns false for a folder that already exists, so a taken name leads to
    // another draw and an existing folder is not adopted.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() /
                ("kestova-test-" + std::to_string(random() % 1'000'000'000));
        std::error_code ec;
        if (std::filesystem::create_directory(path_, ec)) {
            // Only the owner, as a private temporary folder should be.
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Give back permissions that a test took away, so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // Permissions come back before the increment descends into the folder. Links are skipped,
        // since the change would reach their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file;
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestova::test
