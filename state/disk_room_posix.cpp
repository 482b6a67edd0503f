/*
 * Reserves the room with posix_fallocate, which returns its error instead of setting errno.
 */
#include <fcntl.h>

#include "state/disk_room.hpp"

namespace kestova {

int take_room(int fd, off_t size) { return ::posix_fallocate(fd, 0, size); }

}  // namespace kestova
