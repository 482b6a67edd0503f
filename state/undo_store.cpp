#include "state/undo_store.hpp"

#include <filesystem>

#include "state/file_io.hpp"
#include "state/undo_codec.hpp"

namespace kestova {

std::uint64_t undo_record_limit() {
    // Where the memory cannot be told, what a batch of ten million files with long paths needs.
    const std::uint64_t memory = physical_memory_bytes();
    return memory > 0 ? memory / 2 : std::uint64_t{1} << 31;
}

UndoLoad load_undo_record(const std::string& path, std::uint64_t limit) {
    UndoLoad result;
    if (nothing_at(path)) return result;
    // Every failure, running out of memory included, ends here as the error.
    std::string error;
    try {
        const auto content = read_data_file(path, limit, error);
        if (content) result.record = decode_undo_record(*content, error);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!result.record) result.error = error;
    return result;
}

bool save_undo_record(const std::string& path, const UndoRecord& record) {
    if (replace_file(path, encode_undo_record(record))) return true;
    remove_undo_record(path);
    return false;
}

void remove_undo_record(const std::string& path) { remove_data_file(path); }

}  // namespace kestova
