#include "renaming/folder_scan.hpp"

#include <filesystem>

#include "renaming/naming_rule.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kestova {

bool entry_exists(const NativeString& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

namespace {

// Missing names are rare: the existing ones stay in the list they came in,
// compacted in order, so a large folder costs no second list.
template <typename Exists>
ExistenceResult split_by_existence(std::vector<NativeString> files, Exists exists) {
    ExistenceResult result;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (exists(files[i])) {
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

}  // namespace

#ifndef _WIN32

namespace {

// Tests go relative to one handle of the folder: the folder is resolved once
// against the working directory, which never changes, so this is the path join.
class FolderHandle {
public:
    explicit FolderHandle(const NativeString& folder, int flags) {
        fd_ = ::open(folder.empty() ? "" : folder.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

#ifdef O_PATH
constexpr int kLookupOnly = O_PATH;
#else
constexpr int kLookupOnly = O_RDONLY;
#endif

bool is_regular_at(int dir_fd, const char* name, unsigned char type) {
    if (type == DT_REG) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::vector<NativeString>> list_regular_files(const NativeString& folder,
                                                            std::error_code& error) {
    FolderHandle handle(folder, O_RDONLY);
    if (handle.fd() < 0) {
        error.assign(errno, std::generic_category());
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(handle.fd());
    if (dir == nullptr) {
        error.assign(errno, std::generic_category());
        return std::nullopt;
    }
    handle.release();  // closedir owns it now
    const int dir_fd = ::dirfd(dir);
    std::vector<NativeString> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (is_regular_at(dir_fd, name, entry->d_type)) names.emplace_back(name);
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) {
        error.assign(read_error, std::generic_category());
        return std::nullopt;
    }
    return names;
}

ExistenceResult check_file_existence(const NativeString& folder, std::vector<NativeString> files) {
    const FolderHandle handle(folder, kLookupOnly);
    return split_by_existence(std::move(files), [&](const NativeString& name) {
        struct stat st {};
        return handle.fd() >= 0 ? ::fstatat(handle.fd(), name.c_str(), &st, 0) == 0
                                : entry_exists(join_path(folder, name));
    });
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

ExistenceResult check_file_existence(const NativeString& folder, std::vector<NativeString> files) {
    return split_by_existence(std::move(files), [&](const NativeString& name) {
        return entry_exists(join_path(folder, name));
    });
}

#endif

}  // namespace kestova
