#pragma once

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestova {

// Hands what a large run let go of back to the system, so that the next run
// starts from the memory in use: glibc keeps freed blocks of its heap resident.
inline void give_back_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace kestova
