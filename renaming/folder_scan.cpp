#include "renaming/folder_scan.hpp"

#include <filesystem>

#include "renaming/folder_handle.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kestova {

bool entry_exists(const NativeString& path) {
    if (holds_nul(path)) return false;  // the system would see a shorter path
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

ExistenceResult check_file_existence(const NativeString& folder, std::vector<NativeString> files) {
    // Missing names are rare: the existing ones stay in the list they came in,
    // compacted in order, so a large folder costs no second list.
    const FolderHandle handle(folder);
    ExistenceResult result;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (handle.exists(files[i])) {
            if (kept != i) files[kept] = std::move(files[i]);
            ++kept;
        } else {
            result.missing_files.push_back(std::move(files[i]));
        }
    }
    files.resize(kept);
    result.existing_files = std::move(files);
    return result;
}

std::size_t count_missing(const NativeString& folder, const std::vector<NativeString>& files) {
    const FolderHandle handle(folder);
    std::size_t missing = 0;
    for (const NativeString& name : files) missing += handle.exists(name) ? 0 : 1;
    return missing;
}

#ifndef _WIN32

namespace {

bool is_regular_at(int dir_fd, const char* name, unsigned char type) {
    if (type == DT_REG) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::vector<NativeString>> list_regular_files(const NativeString& folder,
                                                            std::error_code& error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    // The listing's entry type answers for a real test only where one could be
    // carried out: in a folder that can be read but not searched, none can.
    struct stat self {};
    const bool searchable = ::fstatat(fd, ".", &self, 0) == 0;
    std::vector<NativeString> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (is_regular_at(fd, name, searchable ? entry->d_type : static_cast<unsigned char>(DT_UNKNOWN)))
            names.emplace_back(name);
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) {
        error.assign(read_error, std::generic_category());
        return std::nullopt;
    }
    return names;
}

#else

std::optional<std::vector<NativeString>> list_regular_files(const NativeString& folder,
                                                            std::error_code& error) {
    std::vector<NativeString> names;
    std::filesystem::directory_iterator it(std::filesystem::path(folder), error);
    if (error) return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code ec;
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().native());
    }
    if (error) return std::nullopt;
    return names;
}

#endif

}  // namespace kestova
