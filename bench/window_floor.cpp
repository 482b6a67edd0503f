// The floor beside the real window's run: what the system calls alone cost,
// in a process of its own as the program is. "listing DIR": the listing alone
// (the entry type answers for a regular file, a stat only for links and
// entries of unknown type); "preview DIR": that listing and one existence
// test per regular file; "batch DIR": one no-replace rename per
// file to trip_<name>; "undo DIR": for each trip_ name a test and the rename
// back. "make DIR N": the folder of N empty files, when it is not there.
// Prints the seconds the work took.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "renaming/no_replace_rename.hpp"
#include "support/bench_support.hpp"

using namespace kestova;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s listing|preview|batch|undo DIR | make DIR N\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1], folder = argv[2];
    if (what == "make") {
        const std::size_t count = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
        std::printf("%s\n", bench::file_folder(std::filesystem::path(folder), count).c_str());
        return 0;
    }
    const double seconds = bench::seconds_of([&] {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        const int fd = ::dirfd(dir);
        const std::vector<std::string> names = bench::floor_listing(dir);
        if (what == "listing") {
            ::closedir(dir);
            return;
        }
        struct stat st {};
        std::string target;
        for (const std::string& name : names) {
            if (what == "preview") {
                ::fstatat(fd, name.c_str(), &st, 0);
            } else if (what == "batch") {
                target = "trip_" + name;
                rename_no_replace(DirHandle{fd}, name.c_str(), DirHandle{fd}, target.c_str());
            } else if (name.starts_with("trip_") && ::fstatat(fd, name.c_str(), &st, 0) == 0) {
                rename_no_replace(DirHandle{fd}, name.c_str(), DirHandle{fd}, name.c_str() + 5);
            }
        }
        ::closedir(dir);
    });
    std::printf("%.6f\n", seconds);
    return 0;
}
