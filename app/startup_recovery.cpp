#include "app/startup_recovery.hpp"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "journal/batch_journal.hpp"
#include "names/system_text.hpp"
#include "state/file_io.hpp"
#include "state/undo_store.hpp"

namespace kestova {

namespace {

QString to_qt(const std::string& utf8) { return QString::fromStdString(utf8); }

// A long journal on a slow drive (or under Wine) takes minutes: it shows over the window.
std::unique_ptr<Progress> recovery_progress(Dialogs& dialogs, std::size_t pairs) {
    return dialogs.start_progress(QStringLiteral("正在恢复上次中断的操作…"), pairs);
}

// Why the journal waits: its folder is away, another now, or may be a copy.
QString waiting_status(const JournalRecovery& found) {
    const QString folder = to_qt(display_text(found.folder));
    switch (found.kind) {
        case JournalRecovery::Kind::unreachable:
            return QStringLiteral(
                       "上次重命名未完成，但文件夹 %1 现在无法访问；连接后重新启动即可恢复撤销记录")
                .arg(folder);
        case JournalRecovery::Kind::another_folder:
            return QStringLiteral(
                       "上次重命名未完成，但现在的文件夹 %1 不是那次重命名所在的文件夹"
                       "（例如另一张存储卡）；放回原来的存储卡后重新启动即可恢复撤销记录")
                .arg(folder);
        case JournalRecovery::Kind::stopped:
            return QStringLiteral("上次重命名未完成，撤销记录的恢复已停止；重新启动即可继续恢复");
        default:
            return QStringLiteral(
                       "上次重命名未完成，但文件夹 %1 中没有那次重命名改过名的文件，"
                       "它可能是原来存储卡的副本；中断记录已保留，放回原来的存储卡后重新启动即可恢复")
                .arg(folder);
    }
}

// The text a batch put before each name, from its first pair; the prefix and
// the connector cannot be told apart there.
NativeString added_text(const UndoRecord& record) {
    if (record.operations.empty()) return {};
    const NativeString old_name(record.operations.old_path(0).name),
        new_name(record.operations.new_path(0).name);
    if (new_name.size() <= old_name.size() || !new_name.ends_with(old_name)) return {};
    return new_name.substr(0, new_name.size() - old_name.size());
}

// The entry a journal's batch becomes: what an entry cut off before its
// journal became its record knew, or else what the journal tells.
HistoryEntry entry_of(const JournalRecovery& found, const std::optional<HistoryEntry>& carried,
                      const std::string& journal) {
    if (carried) return *carried;
    HistoryEntry entry;
    entry.cut_off = true;
    entry.time = file_changed_at(journal);
    entry.folder = found.folder;
    entry.planned = found.planned;
    if (found.identity.numbers || found.identity.stamped) entry.identity = found.identity;
    if (found.record) entry.prefix = added_text(*found.record);
    return entry;
}

FolderQuestion folder_question(Dialogs& dialogs) {
    // Where the folder there may be the batch's or another (a card put back,
    // or another card), the user decides before anything is recovered.
    return [&dialogs](const NativeString& folder, std::size_t planned, FolderDoubt doubt) {
        const QString which =
            doubt == FolderDoubt::may_be_a_copy
                ? QStringLiteral("（其中的文件与那次重命名的文件相符，但也可能是原来存储卡的副本）")
                : QStringLiteral("（例如重新插入的存储卡，也可能是另一张卡）");
        return dialogs.ask_yes_no(
            QStringLiteral("恢复撤销记录"),
            QStringLiteral("上次重命名 (%1 个文件) 未完成。无法确认现在的文件夹 %2 就是那次重命名所在的文件夹"
                           "%3。\n\n是否按这个文件夹恢复撤销记录？")
                .arg(planned)
                .arg(to_qt(display_text(folder)), which));
    };
}

JournalRecovery recover(const std::string& journal, const CurrentUndo& undo, Dialogs& dialogs) {
    const StartProgress progress = [&dialogs](std::size_t planned) {
        return recovery_progress(dialogs, planned);
    };
    return recover_journal(journal, undo.files.record_limit, folder_question(dialogs), progress);
}

QString recovered_status(std::size_t count) {
    return QStringLiteral("上次重命名未完成，已恢复 %1 个文件的撤销记录").arg(count);
}

// Kept journals of earlier starts: their folders may be back.
void retry_kept_journals(const CurrentUndo& undo, const std::vector<std::uint64_t>& waiting, Dialogs& dialogs,
                         StartNotes& notes) {
    for (const std::uint64_t id : waiting) {
        JournalRecovery found = recover(undo.history.journal_of(id), undo, dialogs);
        switch (found.kind) {
            case JournalRecovery::Kind::recovered:
                notes.status = recovered_status(found.record->operations.size());
                undo.history.journal_recovered(id, found.record);
                break;
            case JournalRecovery::Kind::nothing_done:
                undo.history.journal_recovered(id, std::nullopt);
                break;
            case JournalRecovery::Kind::damaged:
                std::cout << "加载中断记录时出错: " << found.error << std::endl;
                undo.history.mark_damaged(id);
                break;
            case JournalRecovery::Kind::unreadable:
                notes.status = to_qt("加载中断记录时出错: " + found.error);
                break;
            default:  // still waiting for its folder
                notes.status = waiting_status(found);
                break;
        }
    }
}

}  // namespace

bool something_to_recover(const UndoFiles& files, const UndoHistory& history) {
    return !nothing_at(files.batch_journal) || !nothing_at(files.undo_journal) ||
           std::any_of(history.entries().begin(), history.entries().end(),
                       [](const HistoryEntry& e) { return e.state == EntryState::waiting; });
}

void recover_interrupted_undo(const CurrentUndo& undo, Dialogs& dialogs, StartNotes& notes) {
    const UndoFiles& files = undo.files;
    if (nothing_at(files.undo_journal)) return;
    const std::optional<std::uint64_t> id = undo.history.marked(files.undo_journal);
    if (!id || !undo.history.find(*id)) {
        // A mark of an older version with no record to go with it, or of an entry gone.
        if (!id && nothing_at(files.record)) remove_data_file(files.undo_journal);
        if (id) remove_data_file(files.undo_journal);
        return;
    }
    // An unreadable record may still be read at a later start; the mark waits for it.
    std::optional<UndoRecord> record;
    if (undo.entry == id && undo.record) {
        record = undo.record;
    } else {
        UndoLoad loaded = undo.history.load(*id, files.record_limit);
        if (!loaded.record) return;
        record = std::move(loaded.record);
    }
    std::optional<UndoRecord> left;
    {
        const auto progress = recovery_progress(dialogs, record->operations.size());
        left = left_to_undo(*record, progress.get());
    }
    if (!left) return;  // its folder is away, or the user stopped: decide at a later start
    const std::size_t given_back = record->operations.size() - left->operations.size();
    // An undo that ran to its end is not called cut off: only its shorter record was not stored.
    const QString what = undo.history.undo_ended(files.undo_journal)
                             ? QStringLiteral("上次撤销已完成，但撤销记录未能更新；")
                             : QStringLiteral("上次撤销未完成，");
    notes.status = left->operations.empty()
                       ? what + QStringLiteral("%1 个文件已恢复原名").arg(given_back)
                       : what + QStringLiteral("%1 个文件已恢复原名，其余 %2 个文件仍可撤销")
                                    .arg(given_back)
                                    .arg(left->operations.size());
    if (undo.entry == id) {
        keep_left_to_undo(undo, std::move(left->operations), given_back);
    } else {
        undo.history.after_undo(*id, *left, given_back, files.undo_journal);
        follow_record(undo);
    }
}

void recover_interrupted_batch(const CurrentUndo& undo, Dialogs& dialogs, StartNotes& notes) {
    const UndoFiles& files = undo.files;
    std::vector<std::uint64_t> waiting;
    for (const HistoryEntry& e : undo.history.entries())
        if (e.state == EntryState::waiting) waiting.push_back(e.id);
    retry_kept_journals(undo, waiting, dialogs, notes);
    if (nothing_at(files.batch_journal)) return;
    JournalRecovery found = recover(files.batch_journal, undo, dialogs);
    // A kill cut off the journal's becoming its entry's record: the journal tells again.
    const std::optional<HistoryEntry> carried = undo.history.abandon_finishing(found.identity);
    if (carried) follow_record(undo);
    switch (found.kind) {
        case JournalRecovery::Kind::damaged:
            std::cout << "加载中断记录时出错: " << found.error << std::endl;
            break;
        case JournalRecovery::Kind::unreadable: {
            // Only one proven damaged may go: this one waits for a start that can read it.
            const std::string line = "加载中断记录时出错: " + found.error;
            std::cout << line << std::endl;
            notes.status = to_qt(line);
            if (holds_a_file_at(files.batch_journal))
                undo.history.keep_journal(entry_of(found, carried, files.batch_journal));
            return;
        }
        case JournalRecovery::Kind::unreachable:
        case JournalRecovery::Kind::another_folder:
        case JournalRecovery::Kind::not_proven:
        case JournalRecovery::Kind::stopped:
            // Its files may come back with the drive: it waits as an entry, and
            // the next batch's journal takes its name.
            notes.status = waiting_status(found);
            undo.history.keep_journal(entry_of(found, carried, files.batch_journal));
            return;
        case JournalRecovery::Kind::nothing_done:
            break;  // the entries before stay as they are
        case JournalRecovery::Kind::recovered: {
            const std::size_t count = found.record->operations.size();
            // Its entry was written once its renames had ended: it finished, but its record was not stored.
            notes.status =
                carried && !carried->cut_off
                    ? QStringLiteral(
                          "上次重命名已完成，但撤销记录未能保存；已从中断记录恢复 %1 个文件的撤销记录")
                          .arg(count)
                    : recovered_status(count);
            const HistoryEntry entry = entry_of(found, carried, files.batch_journal);
            // The journal goes only once the record is on the disk; until then
            // every start recovers it again, and this run serves it from memory.
            if (undo.history.add_batch(entry, *found.record, false)) {
                follow_record(undo);
            } else {
                undo.record = std::move(found.record);
                undo.entry.reset();
            }
            return;
        }
    }
    remove_data_file(files.batch_journal);
}

void keep_left_to_undo(const CurrentUndo& undo, PathPairs left, std::size_t given_back) {
    const UndoFiles& files = undo.files;
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(left.size(), INT32_MAX));
    UndoRecord rest{std::move(left), undo.record->folder, count};
    const bool nothing_left = rest.operations.empty();
    if (undo.entry) {
        // Until the shorter record is stored, the old one and the undo's mark
        // stay: the next start shortens it again (a full disk costs no undo).
        if (!undo.history.after_undo(*undo.entry, rest, given_back, files.undo_journal))
            undo.history.mark_ended(files.undo_journal);
        if (nothing_left) {
            follow_record(undo);
        } else {
            undo.record = std::move(rest);
        }
        return;
    }
    // A record that lives in memory alone.
    if (nothing_left) {
        undo.record.reset();
        remove_undo_record(files.record);
        remove_data_file(files.undo_journal);
        return;
    }
    undo.record = std::move(rest);
    if (save_undo_record(files.record, *undo.record, OnFailure::keep_old))
        remove_data_file(files.undo_journal);
    else
        undo.history.mark_ended(files.undo_journal);
}

void keep_left_of_entry(const CurrentUndo& undo, std::uint64_t id, const NativeString& folder, PathPairs left,
                        std::size_t given_back) {
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(left.size(), INT32_MAX));
    const UndoRecord rest{std::move(left), folder, count};
    if (!undo.history.after_undo(id, rest, given_back, undo.files.undo_journal))
        undo.history.mark_ended(undo.files.undo_journal);
    follow_record(undo);
}

void follow_record(const CurrentUndo& undo) {
    for (std::size_t tries = 0; tries <= undo.history.entries().size(); ++tries) {
        const HistoryEntry* r = undo.history.record_entry();
        if (!r) {
            if (undo.entry) {
                undo.record.reset();
                undo.entry.reset();
            }
            return;
        }
        if (undo.entry == r->id && undo.record) return;
        if (r->finishing) return;  // its record could not be stored: it lives in memory
        const std::uint64_t id = r->id;
        UndoLoad loaded = undo.history.load(id, undo.files.record_limit);
        undo.entry = id;
        undo.record = std::move(loaded.record);
        if (undo.record) return;
        std::cout << "加载撤销信息时出错: " << loaded.error.value_or("") << std::endl;
        if (loaded.fault != UndoLoad::Fault::damaged) return;
        // Kept as damaged, never undone; the entry before it is the record.
        undo.history.mark_damaged(id);
        undo.history.settle();
    }
}

}  // namespace kestova
