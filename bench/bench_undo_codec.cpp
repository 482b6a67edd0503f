// Encoding and decoding undo records of realistic paths, beside a plain copy of
// the same number of bytes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "state/undo_codec.hpp"
#include "support/bench_support.hpp"

namespace {

using namespace kestova;

// Paths of 30 to 80 bytes, one in eight with Chinese characters.
UndoRecord realistic_record(std::size_t pairs) {
    // The seed is fixed and the raw generator output is used, so every run encodes the same names
    // and its figures can be set beside those of another run.
    std::mt19937 random(42);
    UndoRecord record{{}, "/home/user/图片/2024 trip", static_cast<std::int32_t>(pairs)};
    // A pair's two paths average about 129 bytes (some 60 for the old one, 5 more for the new, and
    // 3 for the Chinese part spread over eight pairs), so 140 a pair covers them.
    record.operations.reserve(pairs, pairs * 140);
    const std::string folder = "/home/user/Pictures/2024/";
    for (std::size_t i = 0; i < pairs; ++i) {
        std::string name = "IMG_" + std::to_string(20240000 + i);
        if (i % 8 == 0) name += "_海边日落";
        name += std::string(random() % 40, 'x') + ".jpg";
        record.operations.push_back(folder + name, folder + "trip_" + name);
    }
    return record;
}

}  // namespace

int main(int argc, char** argv) {
    const auto sizes = bench::sizes_from(argc, argv, {100'000, 1'000'000});
    std::printf("%10s %10s %12s %12s %12s %8s %8s %18s\n", "pairs", "file MB", "encode MB/s", "decode MB/s",
                "copy MB/s", "enc/copy", "dec/copy", "decode peak extra");
    for (const std::size_t pairs : sizes) {
        const UndoRecord record = realistic_record(pairs);
        std::string bytes;
        const int runs = 5;
        const double encode = bench::median_seconds(runs, [&] { bytes = encode_undo_record(record); });
        const double megabytes = static_cast<double>(bytes.size()) / 1e6;

        std::string error;
        std::size_t decoded_pairs = 0;
        std::vector<double> decode_times;
        decode_undo_record(bytes, error);  // warm-up
        for (int i = 0; i < runs; ++i) {   // the record is freed outside the timing
            // One optional kept across the runs would free the previous record inside the timed
            // assignment.
            std::optional<UndoRecord> decoded;
            decode_times.push_back(bench::seconds_of([&] { decoded = decode_undo_record(bytes, error); }));
            decoded_pairs = decoded->operations.size();
        }
        const double decode = bench::median(decode_times);
        const double copy = bench::median_seconds(runs, [&] {
            // Plain new[] leaves the bytes unset; make_unique would zero them first and charge the
            // copy for a second pass.
            std::unique_ptr<char[]> target(new char[bytes.size()]);
            std::memcpy(target.get(), bytes.data(), bytes.size());
            // The empty asm takes the pointer and claims to touch memory, so the compiler must
            // keep a copy nobody reads.
            asm volatile("" : : "r"(target.get()) : "memory");
        });

        // What decoding holds at its peak beyond the record it returns.
        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        auto result = decode_undo_record(bytes, error);
        // Peak and kept share one starting point, and kept is read while result still lives: a
        // peak of 50 MB with 30 MB kept means 20 MB of working memory.
        const std::size_t peak = bench::heap_peak() - before;
        const std::size_t kept = bench::heap_in_use() - before;
        result.reset();

        if (decoded_pairs != pairs) std::printf("decoded %zu of %zu pairs!\n", decoded_pairs, pairs);
        // The two ratios divide seconds by seconds, so 2.00 means twice as long as the copy.
        std::printf("%10zu %10.1f %12.0f %12.0f %12.0f %8.2f %8.2f %15zu kB\n", pairs, megabytes,
                    megabytes / encode, megabytes / decode, megabytes / copy, encode / copy, decode / copy,
                    (peak - kept) / 1024);
    }
    return 0;
}
