/*
 * Measures heap use and time for the benchmarks and prepares the folders they work on. The
 * replaced global new and delete pass through two counters, so a caller notes the heap in use,
 * resets the peak, runs its step and subtracts. The timing helpers all rest on one steady-clock
 * measurement and report medians after untimed warm-up calls. Test folders are built once under
 * the base folder and reused when their marker file exists.
 */
#include "support/bench_support.hpp"

#include <malloc.h>
#ifdef _WIN32
#include <fstream>
#define malloc_usable_size _msize
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

// malloc may answer a size of 0 with null, which would look like exhaustion here, so 1 byte is
// asked for. The block's usable size is counted, since counted_free can read the same number back
// from the pointer alone.
void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = in_use += malloc_usable_size(p);
    std::size_t seen = peak.load();
    // A failed exchange reloads seen: with now at 500 and peak raised from 400 to 600 by another
    // thread, the loop ends and keeps 600.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void counted_free(void* p) {
    if (p == nullptr) return;
    // The size must be read before the block is freed.
    in_use -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace kestova::bench {

// Freed memory stays with the process, so every measured step, the plain copy
// included, reuses warm pages instead of paying the kernel for fresh ones.
const bool warm_allocator = [] {
#ifndef _WIN32  // glibc's; Windows' heap keeps freed pages on its own
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    // The value only gives the constant an initialiser, so that the settings above are made during
    // static initialisation.
    return true;
}();

std::size_t heap_in_use() { return in_use.load(); }
std::size_t heap_peak() { return peak.load(); }
// Restarts from the present level, not from zero: with 10 MB in use and a later top of 14 MB, the
// step's growth is 4 MB.
void reset_heap_peak() { peak.store(in_use.load()); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count takes the upper of the two middle values, such as the ninth of 16.
    return values[values.size() / 2];
}

double seconds_of(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The body runs one time more than runs says, and runs must be at least 1, as median needs a
// value.
double median_seconds(int runs, const std::function<void()>& body) {
    body();  // warm-up: pages, caches and the allocator's free lists
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(seconds_of(body));
    return median(times);
}

std::pair<double, double> interleaved_medians(int runs, const std::function<void()>& first,
                                              const std::function<void()>& second) {
    first();
    second();
    std::vector<double> a, b;
    // Each goes first as often as the other: a run can leave the machine in a
    // state that slows or speeds the next.
    for (int i = 0; i < runs; ++i) {
        // The lead is shared equally when runs is even: 16 rounds give each body eight.
        if (i % 2 == 0) {
            a.push_back(seconds_of(first));
            b.push_back(seconds_of(second));
        } else {
            b.push_back(seconds_of(second));
            a.push_back(seconds_of(first));
        }
    }
    return {median(a), median(b)};
}

std::filesystem::path file_folder(const std::filesystem::path& base, std::size_t count) {
    const auto folder = base / ("files-" + std::to_string(count));
    const auto done = base / ("files-" + std::to_string(count) + ".done");
    // The marker is made after the files, so a folder whose making was interrupted has none and is
    // cleared and built again.
    if (std::filesystem::exists(done)) return folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    char name[64];
#ifdef _WIN32
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "IMG_2024%04zu_%07zu.jpg", i % 1231, i);
        std::ofstream{folder / name};
    }
#else
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t i = 0; i < count; ++i) {
        // The first number repeats after 1231 files, but the second is the index itself and keeps
        // names distinct: file 1231 is IMG_20240000_0001231.jpg.
        std::snprintf(name, sizeof name, "IMG_2024%04zu_%07zu.jpg", i % 1231, i);
        const int fd = ::openat(dir, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    ::close(dir);
#endif
    std::FILE* marker = std::fopen(done.string().c_str(), "w");
    if (marker) std::fclose(marker);
    return folder;
}

std::vector<std::size_t> sizes_from(int argc, char** argv, std::vector<std::size_t> defaults) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    return sizes.empty() ? defaults : sizes;
}

std::filesystem::path bench_base() {
    const char* dir = std::getenv("KESTOVA_BENCH_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path() / "kestova-bench";
}

#ifndef _WIN32
// Reads from the handle's current position to its end and leaves closing to the caller.
std::vector<std::string> floor_listing(DIR* dir) {
    const int fd = ::dirfd(dir);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Skips just "." and ".."; a hidden file such as ".a" stays in.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            // Flags of 0 follow links, so a link to a regular file counts, while a dangling one
            // fails the call and is left out.
            regular = ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names.emplace_back(name);
    }
    return names;
}
#endif

}  // namespace kestova::bench
