#include "state/undo_store.hpp"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "names/system_text.hpp"
#include "state/file_io.hpp"
#include "state/undo_codec.hpp"

namespace kestova {

std::uint64_t undo_record_limit() {
    // The memory this process may really use: a container's or a job's limit
    // counts, not only the machine's. Where none can be told, what a batch of
    // ten million files with long paths needs.
    std::uint64_t memory = physical_memory_bytes();
    const std::uint64_t limit = process_memory_limit_bytes();
    if (limit > 0 && (memory == 0 || limit < memory)) memory = limit;
    return memory > 0 ? memory / 2 : std::uint64_t{1} << 31;
}

UndoLoad load_undo_record(const std::string& path, std::uint64_t limit) {
    return load_undo_record_part(path, limit, [](const DataFileStream& file) { return file.size(); });
}

UndoLoad load_undo_record_part(const std::string& path, std::uint64_t limit,
                               const std::function<std::uint64_t(const DataFileStream&)>& record_size) {
    UndoLoad result;
    if (nothing_at(path)) return result;
    // Every failure, running out of memory included, ends here as the error;
    // only a record that was read and found wrong counts as damaged.
    std::string error;
    result.fault = UndoLoad::Fault::unreadable;
    try {
        const auto file = DataFileStream::open(path, limit, error);
        std::error_code ec;
        if (const auto size = std::filesystem::file_size(path, ec); !file && !ec && size > limit)
            error = "文件有 " + std::to_string(size) + " 字节，超过这次启动以可用内存能读取的 " +
                    std::to_string(limit) + " 字节；文件已保留，可用内存足够时重新启动即可读取";
        if (file) {
            const BlockSource source = [&file](std::uint64_t offset, char* out, std::size_t n) {
                std::string why;
                const std::int64_t got = file->read_at(offset, out, n, why);
                if (got < 0) throw ReadFailure{why};
                return static_cast<std::size_t>(got);
            };
            result.record = decode_undo_record_from(record_size(*file), source, error);
            if (!result.record) result.fault = UndoLoad::Fault::damaged;
        }
    } catch (const ReadFailure& failure) {
        error = failure.what;
    } catch (const std::exception& failure) {
        error = reason_of(failure);
    }
    if (result.record) {
        result.fault = UndoLoad::Fault::none;
    } else {
        result.error = error;
    }
    return result;
}

bool save_undo_record(const std::string& path, const UndoRecord& record, OnFailure on_failure,
                      std::error_code* why) {
    // Frame by frame: a copy of all the record's bytes would double what a batch holds.
    const Saved saved = replace_file_with(
        path, [&record](const PieceWriter& write) { return encode_undo_record_to(record, write); });
    if (saved) return true;
    if (why) *why = saved.error;
    if (on_failure == OnFailure::remove_old) remove_undo_record(path);
    return false;
}

void remove_undo_record(const std::string& path) {
    remove_data_file(path);
    // A folder that takes no change keeps the file: emptied, it is no record any more.
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) cut_data_file(path, 0);
}

}  // namespace kestova
