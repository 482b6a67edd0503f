#pragma once

#ifndef _WIN32
#include <dirent.h>
#endif

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestova::bench {

// Heap bytes in use now and at the most since the last reset; every binary that
// links this library counts its allocations.
std::size_t heap_in_use();
std::size_t heap_peak();
void reset_heap_peak();

// The middle value; the list must not be empty.
double median(std::vector<double> values);

// The wall time of one run, in seconds.
double seconds_of(const std::function<void()>& body);

// The median wall time of several runs after one untimed warm-up, in seconds.
double median_seconds(int runs, const std::function<void()>& body);

// Median times of two bodies run in turn, each first as often as the other, so
// that drift in the machine's speed falls on both alike.
std::pair<double, double> interleaved_medians(int runs, const std::function<void()>& first,
                                              const std::function<void()>& second);

// A folder of `count` empty files with realistic camera names, made once and kept
// between runs of the benchmark (its name says how many files it holds).
std::filesystem::path file_folder(const std::filesystem::path& base, std::size_t count);

// Sizes from the command line, or the defaults.
std::vector<std::size_t> sizes_from(int argc, char** argv, std::vector<std::size_t> defaults);

// Where the benchmark folders go: $KESTOVA_BENCH_DIR or the temporary folder.
std::filesystem::path bench_base();

#ifndef _WIN32
// The floor's listing: the regular files (links followed) of an open folder,
// the entry's type sparing a stat where it can.
std::vector<std::string> floor_listing(DIR* dir);
#endif

}  // namespace kestova::bench
