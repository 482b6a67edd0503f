#pragma once

#include <sys/types.h>

namespace kestova {

// Takes room on the disk for the file to hold `size` bytes from its start, so
// that writing them cannot fail for want of space; 0, or the system's error
// (the file is then as it was). POSIX systems have their own ways.
int take_room(int fd, off_t size);

}  // namespace kestova
