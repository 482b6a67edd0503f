// What a start pays for the undo record it finds: a valid record of long
// paths read from its file as the program reads it, its time and the memory
// it holds at its peak, against the file's size.
#include <cstdio>
#include <filesystem>
#include <string>

#include "state/undo_store.hpp"
#include "support/bench_support.hpp"

namespace {

using namespace kestova;

// Paths of about 100 bytes: a deep folder and camera names.
UndoRecord long_path_record(std::size_t pairs) {
    const std::string folder = "/home/user/Pictures/2024-08 Hokkaido and Tohoku, summer holiday/raw exports";
    UndoRecord record{{}, folder, static_cast<std::int32_t>(pairs)};
    record.operations.reserve(pairs, pairs * 2 * (folder.size() + 40));
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::string name = "IMG_" + std::to_string(10'000'000 + i) + "_holiday.jpg";
        record.operations.push_back(folder + "/" + name, folder + "/trip_" + name);
    }
    return record;
}

}  // namespace

int main(int argc, char** argv) {
    const auto sizes = bench::sizes_from(argc, argv, {100'000, 1'000'000});
    std::filesystem::create_directories(bench::bench_base());
    const std::filesystem::path file = bench::bench_base() / "kestova-bench-start.pkl";
    constexpr double kMostPerFile = 0.8;
    bool failed = false;
    for (const std::size_t pairs : sizes) {
        if (!save_undo_record(file.string(), long_path_record(pairs))) {
            std::printf("cannot write %s\n", file.c_str());
            return 1;
        }
        const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
        std::size_t read_pairs = 0;
        const double seconds = bench::median_seconds(
            5, [&] { read_pairs = load_undo_record(file.string()).record->operations.size(); });
        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        { const UndoLoad loaded = load_undo_record(file.string()); }
        const double peak_mb = static_cast<double>(bench::heap_peak() - before) / 1e6;
        if (read_pairs != pairs) std::printf("read %zu of %zu pairs!\n", read_pairs, pairs);
        std::printf("start record %zu pairs: file %.1f MB\n", pairs, megabytes);
        std::printf("start record %zu pairs: read in %.2f s (%.0f MB/s)\n", pairs, seconds,
                    megabytes / seconds);
        std::printf("start record %zu pairs: peak memory %.1f MB (%.2f times the file)\n", pairs, peak_mb,
                    peak_mb / megabytes);
        // A record keeps each folder once: one that kept every full path took 1.14 times the file.
        if (peak_mb > kMostPerFile * megabytes) {
            std::printf("start record %zu pairs: FAILED, the peak passes %.1f times the file\n", pairs,
                        kMostPerFile);
            failed = true;
        }
    }
    std::filesystem::remove(file);
    return failed ? 1 : 0;
}
