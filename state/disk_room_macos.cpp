// macOS has no posix_fallocate: the room comes from F_PREALLOCATE, then the
// file is made that long.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "state/disk_room.hpp"

namespace kestova {

int take_room(int fd, off_t size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_size >= size) return 0;  // the file's own blocks are room enough
    fstore_t store{F_ALLOCATECONTIG | F_ALLOCATEALL, F_PEOFPOSMODE, 0, size - st.st_size, 0};
    if (::fcntl(fd, F_PREALLOCATE, &store) == -1) {
        store.fst_flags = F_ALLOCATEALL;  // in pieces, where one piece cannot be had
        if (::fcntl(fd, F_PREALLOCATE, &store) == -1) return errno;
    }
    return ::ftruncate(fd, size) == 0 ? 0 : errno;
}

}  // namespace kestova
