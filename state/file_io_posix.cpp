#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "state/disk_room.hpp"
#include "state/file_io.hpp"

namespace kestova {

namespace fs = std::filesystem;

namespace {

std::string system_text(int code) { return std::generic_category().message(code); }

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "命名管道";
    if (S_ISCHR(mode)) return "字符设备";
    if (S_ISBLK(mode)) return "块设备";
    if (S_ISSOCK(mode)) return "套接字";
    return "特殊文件";
}

// A regular file no larger than the limit, or the reason why not.
bool acceptable(const struct stat& st, std::uint64_t max_bytes, std::string& error) {
    if (S_ISDIR(st.st_mode)) {
        error = system_text(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string("不是普通文件，而是") + kind_of(st.st_mode);
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        error =
            "文件有 " + std::to_string(st.st_size) + " 字节，超过上限 " + std::to_string(max_bytes) + " 字节";
        return false;
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failure of the close itself is seen.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file a save writes: a link is followed to the file it names.
fs::path write_target(const std::string& path) {
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) return {};
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return {};  // a loop of links
}

fs::path folder_of(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

constexpr std::size_t kTempDigits = 12;

std::string temp_name(const fs::path& target) {
    static std::mt19937_64 random{std::random_device{}()};
    char digits[kTempDigits + 1];
    std::snprintf(digits, sizeof digits, "%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return target.string() + ".tmp-" + digits;
}

void sync_folder(const fs::path& folder) {
    const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes what produce makes, then (when asked) flushes it to the disk.
std::error_code write_out(int fd, const std::function<bool(const PieceWriter&)>& produce, Flush flush) {
    errno = 0;
    if (!produce([fd](std::string_view piece) { return write_all(fd, piece); }))
        return errno != 0 ? last_error() : std::make_error_code(std::errc::io_error);
    if (flush == Flush::to_disk && ::fsync(fd) != 0) return last_error();
    return {};
}

// The last way when the folder takes no new file: the file itself, rewritten.
// The new content is made first and its room taken on the disk before a byte
// of the old one changes, so a full disk leaves the old content whole.
std::error_code write_in_place(const fs::path& target, const std::function<bool(const PieceWriter&)>& produce,
                               Flush flush) {
    std::string content;
    if (!produce([&content](std::string_view piece) {
            content.append(piece);
            return true;
        }))
        return std::make_error_code(std::errc::io_error);
    Fd fd(::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    if (!content.empty()) {
        if (const int refused = take_room(fd.get(), static_cast<off_t>(content.size())))
            return {refused, std::generic_category()};
    }
    std::string_view rest = content;
    for (off_t at = 0; !rest.empty();) {
        const ssize_t written = ::pwrite(fd.get(), rest.data(), rest.size(), at);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
        at += written;
    }
    // Only now the old content's longer tail goes.
    if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) return last_error();
    if (flush == Flush::to_disk && ::fsync(fd.get()) != 0) return last_error();
    if (!fd.close()) return last_error();
    return {};
}

void remove_temp_files_of(const fs::path& file) {
    const std::string file_name = file.filename().string();
    DIR* dir = ::opendir(folder_of(file).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temp_file_of(entry->d_name, file_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

std::unique_ptr<DataFileStream> DataFileStream::open(const std::string& path, std::uint64_t max_bytes,
                                                     std::string& error) {
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = system_text(errno);
        return nullptr;
    }
    if (!acceptable(st, max_bytes, error)) return nullptr;
    // Non-blocking, in case the name was swapped for a FIFO in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = system_text(errno);
        return nullptr;
    }
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated) error = system_text(errno);
    if (!stated || !acceptable(st, max_bytes, error)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DataFileStream>(new DataFileStream(fd, static_cast<std::uint64_t>(st.st_size)));
}

DataFileStream::~DataFileStream() { ::close(static_cast<int>(handle_)); }

std::int64_t DataFileStream::read_at(std::uint64_t offset, char* out, std::size_t n,
                                     std::string& error) const {
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(handle_), out, n, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        error = system_text(errno);
        return -1;
    }
}

namespace {

// The start of every save: the file a link names, whether it is there (and
// may be replaced: never a folder, a FIFO or a device), and a new temporary
// file beside it, or the system's reason why none can be made.
struct SaveStart {
    fs::path target;
    struct stat old {};
    bool exists = false;
    std::string temp;
    int fd = -1;
    std::error_code refused;  // why no temporary file could be made
};

std::error_code start_save(const std::string& path, SaveStart& save) {
    save.target = write_target(path);
    if (save.target.empty()) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    save.exists = ::stat(save.target.c_str(), &save.old) == 0;
    if (save.exists && S_ISDIR(save.old.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (save.exists && !S_ISREG(save.old.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    save.temp = temp_name(save.target);
    save.fd = ::open(save.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (save.fd < 0) save.refused = last_error();
    return {};
}

// Where the folder takes no new file, a save rewrites the file itself.
bool in_place_instead(const SaveStart& save) {
    return save.exists && (save.refused.value() == EACCES || save.refused.value() == EPERM);
}

}  // namespace

Saved replace_file_with(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
                        Flush flush) {
    SaveStart save;
    if (const std::error_code error = start_save(path, save)) return {error};
    if (save.fd < 0)
        return {in_place_instead(save) ? write_in_place(save.target, produce, flush) : save.refused};
    Fd fd(save.fd);
    if (save.exists) ::fchmod(fd.get(), save.old.st_mode & 07777);  // the file keeps its permissions
    // On the disk before the rename, so a power cut never leaves an empty file.
    std::error_code error = write_out(fd.get(), produce, flush);
    if (!fd.close() && !error) error = last_error();
    if (!error && ::rename(save.temp.c_str(), save.target.c_str()) != 0) error = last_error();
    if (error) {
        ::unlink(save.temp.c_str());
        return {error};
    }
    if (flush == Flush::to_disk) sync_folder(folder_of(save.target));
    return {};
}

Saved could_replace(const std::string& path) {
    SaveStart save;
    if (const std::error_code error = start_save(path, save)) return {error};
    if (save.fd >= 0) {
        ::close(save.fd);
        ::unlink(save.temp.c_str());
        return {};
    }
    if (!in_place_instead(save)) return {save.refused};
    // The way a save takes where the folder takes no new file.
    const Fd in_place(::open(save.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return {in_place.get() >= 0 ? std::error_code() : last_error()};
}

Saved hold_room(const std::string& path, std::uint64_t bytes, HeldRoom& held) {
    SaveStart save;
    if (const std::error_code error = start_save(path, save)) return {error};
    if (save.fd < 0) return in_place_instead(save) ? could_replace(path) : Saved{save.refused};
    Fd fd(save.fd);
    // The file first holds the room, so a failure below leaves nothing behind.
    held = HeldRoom(save.temp);
    if (const int refused = take_room(fd.get(), static_cast<off_t>(bytes))) {
        held.release();
        return {std::error_code(refused, std::generic_category())};
    }
    if (!fd.close()) {
        const Saved error{last_error()};
        held.release();
        return error;
    }
    return {};
}

bool cut_data_file(const std::string& path, std::uint64_t size) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return fd.get() >= 0 && ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 && ::fsync(fd.get()) == 0 &&
           fd.close();
}

bool append_data_file(const std::string& path, std::string_view bytes, Flush flush) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return false;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return (flush == Flush::skip || ::fsync(fd.get()) == 0) && fd.close();
}

bool move_over(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    const fs::path target_folder = folder_of(to), source_folder = folder_of(from);
    sync_folder(target_folder);
    if (source_folder != target_folder) sync_folder(source_folder);
    return true;
}

namespace {

// A limit file's number; "max" and the v1 stand-in for no limit give 0.
std::uint64_t limit_in(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "re");
    if (f == nullptr) return 0;
    unsigned long long value = 0;
    const bool number = std::fscanf(f, "%llu", &value) == 1;
    std::fclose(f);
    return number && value < (std::uint64_t{1} << 62) ? value : 0;
}

std::uint64_t least(std::uint64_t a, std::uint64_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The memory limit of this process's control group and of every group above it.
std::uint64_t cgroup_limit() {
    std::ifstream groups("/proc/self/cgroup"), mounts("/proc/self/mountinfo");
    std::string line, v2_group, v1_group;
    while (std::getline(groups, line)) {
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (controllers.empty()) v2_group = line.substr(second + 1);
        if (("," + controllers + ",").find(",memory,") != std::string::npos)
            v1_group = line.substr(second + 1);
    }
    std::uint64_t limit = 0;
    while (std::getline(mounts, line)) {
        // id parent major:minor root mount-point options ... - type source super-options
        std::istringstream fields(line);
        std::string skip, root, point, word, type, source, super;
        fields >> skip >> skip >> skip >> root >> point;
        while (fields >> word && word != "-") {
        }
        fields >> type >> source >> super;
        const bool v2 = type == "cgroup2",
                   v1 = type == "cgroup" && ("," + super + ",").find(",memory,") != std::string::npos;
        const std::string& group = v2 ? v2_group : v1_group;
        if ((!v2 && !v1) || group.empty() || !group.starts_with(root == "/" ? "" : root)) continue;
        const fs::path top = point;
        fs::path here = top / fs::path(group.substr(root == "/" ? 0 : root.size())).relative_path();
        for (;;) {
            limit = least(limit, limit_in(here / (v2 ? "memory.max" : "memory.limit_in_bytes")));
            if (here == top || !here.has_relative_path()) break;
            here = here.parent_path();
        }
    }
    return limit;
}

std::uint64_t rlimit_of(int resource) {
    struct rlimit lim {};
    if (::getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::uint64_t>(lim.rlim_cur);
}

}  // namespace

std::uint64_t process_memory_limit_bytes() {
    return least(cgroup_limit(), least(rlimit_of(RLIMIT_AS), rlimit_of(RLIMIT_DATA)));
}

std::uint64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void remove_stale_temp_files(const std::string& path) {
    // Saves write beside the file a link names; look beside the link too.
    const fs::path target = write_target(path);
    remove_temp_files_of(path);
    if (!target.empty() && target != fs::path(path)) remove_temp_files_of(target);
}

}  // namespace kestova
