// A slow drive for the tests: a FUSE file system that shows a folder of this
// machine and waits before every answer, as a cheap memory card or a stick on
// a tired USB port does. The folder's whole listing comes in the first read,
// as FUSE drivers that list by path (exfat-fuse among them) give it, so that
// one read blocks for the entries' delays together. It renames, and keeps no
// birth times and names no serial, as such drivers do.
//
//   kestova_slow_drive <folder shown> <mount point> <delay per answer, µs>
//
// Returns once mounted; `umount <mount point>` ends it.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string shown;
useconds_t delay = 0;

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder shown> <mount point> <delay per answer, µs>\n", argv[0]);
        return 2;
    }
    shown = argv[1];
    delay = static_cast<useconds_t>(std::strtoul(argv[3], nullptr, 10));
    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_folder;
    operations.rename = rename_entry;
    char* fuse_argv[] = {argv[0], argv[2], nullptr};
    return fuse_main(2, fuse_argv, &operations, nullptr);
}
