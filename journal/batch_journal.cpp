#include "journal/batch_journal.hpp"

#include <cstdio>
#include <filesystem>
#include <unordered_set>
#include <vector>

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

// Hands the encoder the plan's pairs straight from the plan, without a copy of all the paths.
bool encode_plan(const PreviewPlan& plan, std::int32_t original_count, const PieceWriter& write) {
    PlannedPairs pairs(plan);
    NativeString old_path, new_path;
    const PairAt pair_at = [&](std::size_t i) {
        pairs.at(i, old_path, new_path);
        return std::pair<NativeView, NativeView>(old_path, new_path);
    };
    return encode_undo_record_to(pairs.size(), pair_at, plan.folder_path, original_count, write);
}

}  // namespace

Saved write_batch_journal(const std::string& journal_path, const PreviewPlan& plan,
                          std::int32_t original_count) {
    return replace_file_with(
        journal_path, [&](const PieceWriter& write) { return encode_plan(plan, original_count, write); });
}

std::optional<std::uint64_t> oversized_journal(const PreviewPlan& plan, std::int32_t original_count,
                                               std::uint64_t limit) {
    // A bound from the lengths alone: a unit of a name takes at most three bytes
    // stored, each text and pair a few opcodes, each frame nine bytes.
    const std::uint64_t folder = plan.folder_path.size() + 1,
                        renamed = plan.prefix.size() + plan.connector.size();
    std::uint64_t bound = 3 * folder + 256;
    for (const NativeString& name : plan.files) bound += 3 * (2 * (folder + name.size()) + renamed) + 24;
    bound += bound / 65536 * 9 + 9;
    if (bound <= limit) return std::nullopt;
    std::uint64_t size = 0;
    encode_plan(plan, original_count, [&size](std::string_view piece) {
        size += piece.size();
        return true;
    });
    if (size <= limit) return std::nullopt;
    return size;
}

std::string size_text(std::uint64_t bytes) {
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    if (value < 1000) return std::to_string(bytes) + " B";
    int unit = -1;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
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
    const PathPairs& planned = journal.operations;
    std::vector<bool> done(planned.size(), false);
    std::unordered_set<NativeView> renamed_to;  // new paths of the later pairs that count
    std::size_t count = 0;
    for (std::size_t i = planned.size(); i-- > 0;) {
        const NativeView old_path = planned.old_path(i), new_path = planned.new_path(i);
        if (!entry_at(new_path)) continue;
        if (entry_at(old_path) && !renamed_to.contains(old_path)) continue;
        done[i] = true;
        ++count;
        renamed_to.insert(new_path);
    }
    if (count == 0) return std::nullopt;
    UndoRecord result{{}, journal.folder, journal.original_count};
    for (std::size_t i = 0; i < planned.size(); ++i)
        if (done[i]) result.operations.push_back(planned.old_path(i), planned.new_path(i));
    return result;
}

JournalRecovery recover_journal(const std::string& journal_path, std::uint64_t limit) {
    JournalRecovery found;
    UndoLoad journal = load_undo_record(journal_path, limit);
    if (journal.error) {
        found.error = *journal.error;
        return found;
    }
    found.folder = journal.record->folder;
    // Missing and unsearchable look alike to the test of every pair: nothing
    // renamed. The files may come back with the drive, so ask the folder itself.
    std::error_code ec;
    if (holds_nul(found.folder) ||
        !std::filesystem::is_directory(std::filesystem::path(found.folder) / ".", ec)) {
        found.kind = JournalRecovery::Kind::unreachable;
        return found;
    }
    found.record = carried_out(*journal.record);
    found.kind = found.record ? JournalRecovery::Kind::recovered : JournalRecovery::Kind::nothing_done;
    return found;
}

}  // namespace kestova
