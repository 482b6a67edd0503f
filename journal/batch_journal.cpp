#include "journal/batch_journal.hpp"

#include <filesystem>

#include "state/file_io.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"

namespace kestova {

namespace {

// Something, of any kind, has this name; a link counts as itself.
bool entry_at(NativeView path) {
    if (holds_nul(path)) return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path), ec));
}

}  // namespace

Saved write_batch_journal(const std::string& journal_path, const PreviewPlan& plan,
                          std::int32_t original_count) {
    PlannedPairs pairs(plan);
    NativeString old_path, new_path;
    const PairAt pair_at = [&](std::size_t i) {
        pairs.at(i, old_path, new_path);
        return std::pair<NativeView, NativeView>(old_path, new_path);
    };
    return replace_file_with(journal_path, [&](const PieceWriter& write) {
        return encode_undo_record_to(pairs.size(), pair_at, plan.folder_path, original_count, write);
    });
}

bool finish_batch_journal(const std::string& journal_path, const std::string& undo_path,
                          const UndoRecord& record, bool record_is_the_journal) {
    if (record_is_the_journal && move_over(journal_path, undo_path)) return true;
    // The record reaches the disk before the journal goes. A record that could
    // not be stored leaves the journal, from which the next start recovers it.
    if (!save_undo_record(undo_path, record)) return false;
    remove_data_file(journal_path);
    return true;
}

std::optional<UndoRecord> carried_out(const UndoRecord& journal) {
    UndoRecord done{{}, journal.folder, journal.original_count};
    const PathPairs& planned = journal.operations;
    for (std::size_t i = 0; i < planned.size(); ++i)
        if (entry_at(planned.new_path(i)) && !entry_at(planned.old_path(i)))
            done.operations.push_back(planned.old_path(i), planned.new_path(i));
    if (done.operations.empty()) return std::nullopt;
    return done;
}

}  // namespace kestova
