// A slow drive for the tests: a FUSE file system that shows a folder of this
// machine and waits before every answer, as a cheap memory card or a stick on
// a tired USB port does. The folder's whole listing comes in the first read,
// as FUSE drivers that list by path (exfat-fuse among them) give it, so that
// one read blocks for the entries' delays together. It renames, and keeps no
// birth times and names no serial, as such drivers do.
//
// Its files read as a network drive may serve them: at most <piece> bytes a
// read (0: as asked), and, where asked, the first read that reaches into the
// last <failing tail> bytes of a file fails once with EIO.
//
//   kestova_slow_drive <folder shown> <mount point> <delay per answer, µs> [<piece> [<failing tail>]]
//
// Returns once mounted; `umount <mount point>` ends it.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string shown;
useconds_t delay = 0;
std::size_t piece = 0;
off_t failing_tail = 0;
bool failed_once = false;

std::string real(const char* path) { return shown + path; }

int get_attributes(const char* path, struct stat* st, fuse_file_info*) {
    ::usleep(delay);
    return ::lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
    DIR* dir = ::opendir(real(path).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* entry = ::readdir(dir)) {
        ::usleep(delay);
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

// Renames on the folder shown, refusing a taken name where asked to.
int rename_entry(const char* from, const char* to, unsigned int flags) {
    ::usleep(delay);
    return ::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags) == 0 ? 0 : -errno;
}

int open_file(const char* path, fuse_file_info* fi) {
    const int fd = ::open(real(path).c_str(), O_RDONLY);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;  // each read reaches the caller as this drive answers it
    return 0;
}

int read_file(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
    ::usleep(delay);
    const int fd = static_cast<int>(fi->fh);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -errno;
    if (failing_tail > 0 && !failed_once && offset + static_cast<off_t>(size) > st.st_size - failing_tail) {
        failed_once = true;
        return -EIO;
    }
    if (piece > 0 && size > piece) size = piece;
    const ssize_t got = ::pread(fd, buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int release_file(const char*, fuse_file_info* fi) { return ::close(static_cast<int>(fi->fh)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(
            stderr,
            "usage: %s <folder shown> <mount point> <delay per answer, µs> [<piece> [<failing tail>]]\n",
            argv[0]);
        return 2;
    }
    shown = argv[1];
    delay = static_cast<useconds_t>(std::strtoul(argv[3], nullptr, 10));
    if (argc > 4) piece = std::strtoul(argv[4], nullptr, 10);
    if (argc > 5) failing_tail = static_cast<off_t>(std::strtol(argv[5], nullptr, 10));
    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_folder;
    operations.rename = rename_entry;
    operations.open = open_file;
    operations.read = read_file;
    operations.release = release_file;
    char* fuse_argv[] = {argv[0], argv[2], nullptr};
    return fuse_main(2, fuse_argv, &operations, nullptr);
}
