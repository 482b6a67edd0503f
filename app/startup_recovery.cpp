#include "app/startup_recovery.hpp"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iostream>
#include <utility>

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

}  // namespace

bool something_to_recover(const UndoFiles& files) {
    return !nothing_at(files.batch_journal) || !nothing_at(files.undo_journal);
}

void recover_interrupted_undo(std::optional<UndoRecord>& record, const UndoFiles& files, Dialogs& dialogs,
                              StartNotes& notes) {
    if (nothing_at(files.undo_journal)) return;
    // An unreadable record may still be read at a later start; the mark waits for it.
    if (!record) {
        if (nothing_at(files.record)) remove_data_file(files.undo_journal);
        return;
    }
    std::optional<UndoRecord> left;
    {
        const auto progress = recovery_progress(dialogs, record->operations.size());
        left = left_to_undo(*record, progress.get());
    }
    if (!left) return;  // its folder is away, or the user stopped: decide at a later start
    const std::size_t given_back = record->operations.size() - left->operations.size();
    notes.status = left->operations.empty()
                       ? QStringLiteral("上次撤销未完成，%1 个文件已恢复原名").arg(given_back)
                       : QStringLiteral("上次撤销未完成，%1 个文件已恢复原名，其余 %2 个文件仍可撤销")
                             .arg(given_back)
                             .arg(left->operations.size());
    keep_left_to_undo(record, std::move(left->operations), files);
}

void recover_interrupted_batch(std::optional<UndoRecord>& record, const UndoFiles& files, Dialogs& dialogs,
                               StartNotes& notes) {
    if (nothing_at(files.batch_journal)) return;
    // Where the folder there may be the batch's or another (a card put back,
    // or another card), the user decides before anything is recovered.
    const FolderQuestion ask = [&dialogs](const NativeString& folder, std::size_t planned) {
        return dialogs.ask_yes_no(
            QStringLiteral("恢复撤销记录"),
            QStringLiteral("上次重命名 (%1 个文件) 未完成。无法确认现在的文件夹 %2 就是那次重命名所在的文件夹"
                           "（例如重新插入的存储卡，也可能是另一张卡）。\n\n是否按这个文件夹恢复撤销记录？")
                .arg(planned)
                .arg(to_qt(display_text(folder))));
    };
    const StartProgress progress = [&dialogs](std::size_t planned) {
        return recovery_progress(dialogs, planned);
    };
    JournalRecovery found = recover_journal(files.batch_journal, files.record_limit, ask, progress);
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
                notes.kept_undo_note =
                    QStringLiteral("上次未完成的重命名的中断记录在这次启动时无法读取 (%1)，已保留。")
                        .arg(to_qt(found.error));
            return;
        }
        case JournalRecovery::Kind::unreachable:
        case JournalRecovery::Kind::another_folder:
        case JournalRecovery::Kind::not_proven:
        case JournalRecovery::Kind::stopped:
            // Its files may come back with the drive: the journal and the record before stay.
            notes.status = waiting_status(found);
            notes.kept_undo_note = QStringLiteral(
                                       "上次未完成的重命名 (文件夹 %1，%2 个文件) 的撤销记录正等待该文件夹"
                                       "重新连接。")
                                       .arg(to_qt(display_text(found.folder)))
                                       .arg(found.planned);
            return;
        case JournalRecovery::Kind::nothing_done:
            break;  // the record of the batch before stays
        case JournalRecovery::Kind::recovered: {
            const std::size_t count = found.record->operations.size();
            record = std::move(found.record);
            notes.status = QStringLiteral("上次重命名未完成，已恢复 %1 个文件的撤销记录").arg(count);
            // The journal goes only once the record is on the disk; until then
            // every start recovers it again, and this run serves it from memory.
            if (!save_undo_record(files.record, *record)) return;
            remove_data_file(files.undo_journal);  // belonged to the record this one replaced
            break;
        }
    }
    remove_data_file(files.batch_journal);
}

void keep_left_to_undo(std::optional<UndoRecord>& record, PathPairs left, const UndoFiles& files) {
    if (left.empty()) {
        record.reset();
        remove_undo_record(files.record);
        remove_data_file(files.undo_journal);
        return;
    }
    // The pairs not reached, or refused for now, stay undoable, also after a restart.
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(left.size(), INT32_MAX));
    record = UndoRecord{std::move(left), record->folder, count};
    // Until the shorter record is stored, the old one and the undo's mark stay:
    // the next start shortens it again (a full disk costs no undo).
    if (save_undo_record(files.record, *record, OnFailure::keep_old)) remove_data_file(files.undo_journal);
}

}  // namespace kestova
