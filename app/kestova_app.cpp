#include "app/kestova_app.hpp"

#include <QApplication>
#include <QDateTime>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/history_window.hpp"
#include "app/preview_area.hpp"
#include "app/progress_window.hpp"
#include "app/startup_recovery.hpp"
#include "app/status_label.hpp"
#include "desktop/file_manager.hpp"
#include "desktop/free_memory.hpp"
#include "desktop/hand_over.hpp"
#include "journal/batch_journal.hpp"
#include "journal/folder_identity.hpp"
#include "names/file_identity.hpp"
#include "names/system_text.hpp"
#include "renaming/batch.hpp"
#include "renaming/folder_handle.hpp"
#include "renaming/name_rules.hpp"
#include "renaming/naming_rule.hpp"
#include "renaming/undo.hpp"
#include "renaming/whitespace.hpp"
#include "state/file_io.hpp"
#include "state/instance_lock.hpp"
#include "state/settings.hpp"
#include "state/undo_store.hpp"

namespace kestova {

namespace {

QString to_qt(const std::string& utf8) { return QString::fromStdString(utf8); }

// The one place where the window's text becomes a name in the file system's form.
NativeString to_native(const QString& text) { return native_from_utf8(text.toStdString()); }

}  // namespace

KestovaApp::KestovaApp(QWidget* root_window, std::unique_ptr<Dialogs> dialog_seam)
    : root(root_window),
      dialogs(dialog_seam ? std::move(dialog_seam) : std::make_unique<QtDialogs>(root_window)) {
    root->setWindowTitle(QStringLiteral("Kestova v1.0"));
    center_window(600, 500);
    last_operation.reset();
    config_file = "kestova_config.json";
    undo_file = "kestova_undo.pkl";
    journal_file = "kestova_batch.journal";
    undo_journal_file = "kestova_undo.journal";
    history_folder = "kestova_history";
    history = std::make_unique<UndoHistory>(undo_file, journal_file, history_folder);
    // What a save cut off by a crash left behind; the data files themselves stay whole.
    for (const std::string* file : {&config_file, &undo_file, &journal_file, &undo_journal_file})
        remove_stale_temp_files(*file);
    load_config();
    load_undo_info();
    setup_ui();
    if (something_to_recover(undo_files(), *history)) {
        // The window first: a long recovery shows its progress over it, as a batch does.
        root->show();
        recover_interrupted_undo();
        recover_interrupted_batch();
    }
    // The record is the newest entry with pairs left (a kill may have come before that was so).
    history->settle();
    const UndoFiles files = undo_files();
    follow_record(current_undo(files));
    update_undo_status();
    if (start_notes_.status) status_var->set(*start_notes_.status);
}

KestovaApp::~KestovaApp() = default;

void KestovaApp::center_window(int width, int height) {
    const QScreen* screen = root->screen();
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, width, height);
    const QRect available = screen ? screen->availableGeometry() : whole;
    // The frame is not known before the window is shown: room for a title bar and borders.
    const QSize frame(16, 48);
    const WindowPlace place = fitted_place(whole, available, QSize(width, height), frame);
    // Size of the inside, position of the frame's corner: both go to the window
    // system together when the window is first shown.
    root->resize(place.width, place.height);
    root->move(place.x, place.y);
}

ExistenceResult KestovaApp::check_file_existence(const NativeString& folder_path,
                                                 const std::vector<NativeString>& files) const {
    return kestova::check_file_existence(folder_path, files);
}

namespace {

// Counts a run for as long as it lasts.
class RunUnderWay {
public:
    explicit RunUnderWay(int& runs) : runs_(runs) { ++runs_; }
    ~RunUnderWay() { --runs_; }
    RunUnderWay(const RunUnderWay&) = delete;
    RunUnderWay& operator=(const RunUnderWay&) = delete;

private:
    int& runs_;
};

}  // namespace

void KestovaApp::generate_preview() {
    const RunUnderWay run(runs_);
    PreviewOutcome outcome;
    {
        // Listing a folder of a million files, or one on a slow drive, takes
        // seconds: the window keeps painting and, past the delay, shows a
        // dialog that can stop it. The busy cursor still lets its button be clicked.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        const auto progress = dialogs->start_scan_progress(QStringLiteral("正在生成预览…"));
        const NativeString folder = to_native(folder_var->get());
        const NativeString prefix = native_from_utf8(strip_white_space(prefix_var->get().toStdString()));
        const NativeString connector = to_native(connector_var->get());
        const NameFilter own_names = own_names_in(folder);
        const bool hidden_too = hidden_files_planned();
        const std::vector<NativeString>* chosen =
            chosen_files && folder == chosen_folder ? &*chosen_files : nullptr;
        outcome = run_watched(*progress, may_answer_slowly(folder), [&](Progress* relay) {
            return prepare_preview(folder, prefix, connector, own_names, relay, hidden_too, chosen);
        });
    }
    switch (outcome.kind) {
        case PreviewOutcome::Kind::invalid_folder:
            dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请选择有效的文件夹路径"));
            return;
        case PreviewOutcome::Kind::empty_prefix:
            dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请输入前缀"));
            return;
        case PreviewOutcome::Kind::listing_failed:
            // The user sees nothing of it; the earlier preview stays in force.
            std::cerr << "kestova: cannot list folder: " << system_text(outcome.listing_error) << '\n';
            return;
        case PreviewOutcome::Kind::cancelled:  // the user's own choice: the earlier preview stays
            return;
        case PreviewOutcome::Kind::no_files:
            dialogs->show_info(QStringLiteral("提示"), to_qt(no_files_text(outcome.hidden_left_out)));
            return;
        case PreviewOutcome::Kind::ready:
            break;
    }
    show_preview(outcome.segments);
    preview_info = std::move(outcome.plan);
    show_preview_state();
    status_var->set(to_qt(outcome.status));
}

bool KestovaApp::preview_is_stale() const { return preview_age() != PreviewAge::current; }

bool KestovaApp::hidden_files_planned() const {
    // Before the box is built, what the settings said.
    return include_hidden_box ? include_hidden_box->isChecked() : include_hidden_value;
}

PreviewAge KestovaApp::preview_age() const {
    if (!preview_info) return PreviewAge::current;
    // Compared as the preview took each field: a prefix only after stripping.
    if (to_native(folder_var->get()) != preview_info->folder_path) return PreviewAge::other_folder;
    if (native_from_utf8(strip_white_space(prefix_var->get().toStdString())) != preview_info->prefix ||
        to_native(connector_var->get()) != preview_info->connector)
        return PreviewAge::other_format;
    if (hidden_files_planned() != preview_info->include_hidden) return PreviewAge::other_choice;
    return PreviewAge::current;
}

void KestovaApp::show_preview_state() {
    const bool stale = preview_is_stale();
    preview_text->viewport()->graphicsEffect()->setEnabled(stale);
    // On a small screen the lines take room only while shown.
    if (compact_layout) stale_frame->setMaximumHeight(stale ? QWIDGETSIZE_MAX : 0);
    if (!stale) {
        stale_frame->hide();
        preview_text->setAccessibleName(QStringLiteral("预览"));
        preview_text->setAccessibleDescription({});
        return;
    }
    const PreviewPlan& plan = *preview_info;
    const QString note =
        QStringLiteral("预览已过期，执行修改仍将使用预览时的前缀 “%1”、连接符 “%2” 和文件夹:")
            .arg(to_qt(display_text(plan.prefix)), to_qt(display_text(plan.connector)));
    const QString folder = to_qt(display_text(plan.folder_path));
    const QString whole =
        note + QLatin1Char(' ') + folder + QStringLiteral("。要使用新的输入，请重新生成预览。");
    stale_note->setText(note);
    stale_note->setToolTip(whole);
    stale_folder->setText(folder);
    stale_folder->setToolTip(whole);
    // A screen reader hears it on the preview itself, not only from the lines under it.
    preview_text->setAccessibleName(QStringLiteral("预览（已过期）"));
    preview_text->setAccessibleDescription(whole);
    // Spoken as it begins, not at each key that keeps it so.
    if (stale_frame->isHidden()) announcer->announce(whole);
    stale_frame->show();
}

void KestovaApp::confirm_and_rename() {
    const RunUnderWay run(runs_);
    if (!preview_info) {
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请先生成预览"));
        return;
    }
    const PreviewPlan& plan = *preview_info;
    // A write-protected card: every rename would fail alike.
    if (folder_is_read_only(plan.folder_path)) {
        dialogs->show_error(QStringLiteral("错误"),
                            QStringLiteral("文件夹是只读的（例如存储卡的写保护开关已打开），无法重命名"));
        return;
    }
    std::optional<MissingCount> checked;
    {
        const auto progress = dialogs->start_scan_progress(QStringLiteral("正在检查文件…"));
        checked = run_watched(*progress, may_answer_slowly(plan.folder_path), [&](Progress* relay) {
            return count_missing(plan.folder_path, plan.files, relay, &plan.seen_as_file);
        });
    }
    if (!checked) return;  // stopped by the user before anything was asked or done
    if (checked->missing > 0) {
        // Either answer ends the batch; a new preview may replace the plan.
        if (dialogs->ask_yes_no(QStringLiteral("文件已移动"), to_qt(moved_question_text(checked->missing))))
            generate_preview();
        return;
    }
    const std::int32_t planned =
        static_cast<std::int32_t>(std::min<std::size_t>(plan.files.size(), INT32_MAX));
    // A record this program could not read back would leave the batch without undo.
    if (const auto size = oversized_journal(plan, planned, record_limit)) {
        dialogs->show_error(QStringLiteral("错误"),
                            QStringLiteral("这次重命名的撤销记录过大 (%1)，无法保存。请分批处理。")
                                .arg(to_qt(size_text(*size))));
        return;
    }
    // A preview out of date may be a slip: Enter then answers no.
    const PreviewAge age = preview_age();
    if (!dialogs->ask_yes_no(QStringLiteral("确认操作"), to_qt(confirm_question_text(plan, age)),
                             age == PreviewAge::current ? Dialogs::Default::yes : Dialogs::Default::no))
        return;
    try {
        // Taken before the first rename: what tells this folder from a copy or another card later.
        const FolderIdentity identity = identity_of_plan(plan);
        // On the disk before the first rename, so a batch cut off by a crash can still be undone.
        const Saved journal = write_batch_journal(journal_file, plan, planned, identity);
        // Without a journal, the record is written whole at the end: its room is held till then.
        HeldRoom room;
        if (!journal && !ask_to_go_on_without_journal(journal.error, plan_record_bytes(plan, planned), room))
            return;
        const bool journaled = static_cast<bool>(journal);
        // Without a journal, the earlier batch's record would pass for this
        // one's at the next start after a crash: it goes into the history
        // first (or, where it cannot, away), and comes back if nothing is renamed.
        // An undo's mark from an older version belongs to the record that this batch moves away.
        history->claim_unnamed_mark(undo_journal_file);
        std::optional<UndoRecord> earlier;
        if (!journaled) {
            const bool set_aside = last_operation_entry && history->set_aside_record();
            earlier = std::exchange(last_operation, std::nullopt);
            last_operation_entry.reset();
            if (set_aside)
                earlier.reset();  // it waits in the history
            else
                remove_undo_record(undo_file);
            update_undo_status();
        }
        // What the preview's listing let go of goes back before the record grows.
        give_back_free_memory();
        BatchResult result;
        {
            const auto progress =
                dialogs->start_progress(QStringLiteral("正在重命名文件…"), plan.files.size());
            LinkWayMark link_way(journal_file);
            const UnguardedQuestion go_on_unguarded = [this, &plan] {
                return dialogs->ask_yes_no(
                    QStringLiteral("无法拒绝已占用的文件名"),
                    QStringLiteral("文件夹 %1 所在的驱动器既不能自己拒绝已被占用的文件名，也不支持硬链接："
                                   "每个文件只能先确认新文件名空闲，再重命名。如果其他程序恰好在这之间"
                                   "写入同名的文件，那个文件会被覆盖。\n\n是否继续？")
                        .arg(to_qt(display_text(plan.folder_path))));
            };
            result = rename_batch(plan, progress.get(), own_names_in(plan.folder_path),
                                  journaled ? LinkWay(std::ref(link_way)) : LinkWay(), checked->not_files,
                                  go_on_unguarded);
        }
        QString status = to_qt(batch_status_text(result));
        QString record_lost;  // said at once: the undo then lives in this window only
        const QString failures = result.drive_gone ? to_qt(batch_drive_gone_text(result, plan.folder_path))
                                 : result.failed_files.empty() ? QString()
                                                               : to_qt(batch_failure_text(result));
        if (result.success_count() == 0) {
            // Nothing to undo: the earlier batch keeps its undo.
            remove_data_file(journal_file);
            if (earlier) {
                last_operation = std::move(earlier);
                save_undo_info();
            }
            history->settle();
            const UndoFiles files = undo_files();
            follow_record(current_undo(files));
        } else {
            const bool whole_plan = journaled && result.untouched == 0 && result.failed_files.empty();
            // Stopped early (cancelled, its drive gone, a file lost): the files it reached, renamed or
            // failed.
            const auto reached = static_cast<std::int32_t>(
                std::min<std::size_t>(plan.files.size() - result.untouched, INT32_MAX));
            last_operation = UndoRecord{std::move(result.rename_operations), plan.folder_path,
                                        result.untouched > 0 ? reached : planned};
            HistoryEntry entry;
            entry.time = static_cast<std::int64_t>(std::time(nullptr));
            entry.folder = plan.folder_path;
            entry.prefix = plan.prefix;
            entry.connector = plan.connector;
            entry.planned = plan.files.size();
            entry.identity = identity;
            room.release();
            // Stores the record, then lets the journal go; the record before moves into the history.
            std::error_code why;
            const auto dropped = history->add_batch(std::move(entry), *last_operation, whole_plan, &why);
            // A record that could not be stored lives in memory; its journal stays for the next start.
            last_operation_entry = dropped ? history->record_entry()->id : std::optional<std::uint64_t>();
            if (dropped && *dropped > 0)
                status += QStringLiteral("；为腾出空间已删除最早的 %1 条撤销记录").arg(*dropped);
            if (!dropped)
                record_lost =
                    QStringLiteral("撤销记录无法保存（%1）；关闭程序后将无法撤销本次重命名，请勿关闭窗口")
                        .arg(to_qt(why ? system_text(why) : std::string("未知原因")));
        }
        save_config();
        if (!record_lost.isEmpty()) status += QStringLiteral("；") + record_lost;
        status_var->set(status);
        if (!record_lost.isEmpty()) dialogs->show_warning(QStringLiteral("撤销记录无法保存"), record_lost);
        if (!failures.isEmpty()) dialogs->show_error(to_qt(batch_failure_title(result)), failures);
        update_undo_status();
        preview_text->clear();
        preview_info.reset();
        give_back_free_memory();
        show_preview_state();
        focus_after_run();
    } catch (const std::exception& failure) {
        dialogs->show_error(QStringLiteral("错误"),
                            QStringLiteral("重命名过程中出现错误:\n") + to_qt(reason_of(failure)));
        status_var->set(QStringLiteral("重命名失败"));
    }
}

bool KestovaApp::ask_to_go_on_without_journal(const std::error_code& journal_error,
                                              std::uint64_t record_bytes, HeldRoom& room) {
    // Where the record cannot be stored either, the undo dies with the window, not only with a crash.
    if (const Saved record = hold_room(undo_file, record_bytes + history->room_to_add_batch(), room); !record)
        return dialogs->ask_yes_no(QStringLiteral("无法保存撤销记录"),
                                   QStringLiteral("无法在当前文件夹中保存撤销记录: %1\n\n"
                                                  "如果继续，关闭程序后将无法撤销本次重命名。是否继续？")
                                       .arg(to_qt(system_text(record.error))));
    return dialogs->ask_yes_no(QStringLiteral("无法保存中断记录"),
                               QStringLiteral("无法在当前文件夹中保存中断记录: %1\n\n"
                                              "如果继续，程序在重命名过程中意外退出时将无法撤销本次重命名。"
                                              "是否继续？")
                                   .arg(to_qt(system_text(journal_error))));
}

void KestovaApp::undo_last_operation() {
    if (!last_operation) {
        dialogs->show_info(QStringLiteral("提示"), QStringLiteral("没有可撤销的操作"));
        return;
    }
    const std::size_t count = last_operation->original_count
                                  ? static_cast<std::size_t>(*last_operation->original_count)
                                  : last_operation->operations.size();
    if (!dialogs->ask_yes_no(
            QStringLiteral("确认撤销"),
            to_qt(undo_question_text(count, last_operation->operations, last_operation->folder))))
        return;
    const UndoRecord record = *last_operation;
    undo_record(record, last_operation_entry);
    focus_after_run();
}

std::optional<PathPairs> KestovaApp::undo_record(const UndoRecord& record,
                                                 std::optional<std::uint64_t> entry_id) {
    const RunUnderWay run(runs_);
    const HistoryEntry* entry = entry_id ? history->find(*entry_id) : nullptr;
    try {
        // A drive that is away, or another card in its place, fails every pair
        // and would cost the record: it stays for an undo once the batch's drive is back.
        if (!holds_a_new_name(record.operations)) {
            const std::string folder = display_text(record.folder);
            throw std::runtime_error(
                FolderHandle(record.folder).reachable()
                    ? "文件夹 " + folder +
                          " 中没有这次重命名后的任何文件（可能是另一张存储卡或一份副本）；没有文件被改动，"
                          "撤销记录已保留，放回原来的存储卡后可以再次撤销"
                    : "文件夹 " + folder +
                          " 现在无法访问；没有文件被改动，撤销记录已保留，连接后可以再次撤销");
        }
        // A copy of the card, or another card under the same names, holds new names too.
        if (!record.operations.empty() && !judged_the_batchs_folder(entry, record.folder))
            return std::nullopt;
        // On the disk before the first rename back, so a start after a crash
        // knows which record was being undone.
        if (entry_id)
            history->mark_undo(*entry_id, undo_journal_file);
        else
            replace_file(undo_journal_file, {});
        UndoOutcome outcome;
        {
            const auto progress =
                dialogs->start_progress(QStringLiteral("正在撤销…"), record.operations.size());
            outcome = undo_renames(record.operations, progress.get());
        }
        if (outcome.drive_gone)
            dialogs->show_warning(QStringLiteral("撤销中断"),
                                  to_qt(undo_drive_gone_text(outcome, record.folder)));
        else if (!outcome.failed_operations.empty())
            dialogs->show_warning(QStringLiteral("撤销部分成功"), to_qt(undo_warning_text(outcome)));
        status_var->set(to_qt(undo_status_text(outcome)));
        const UndoFiles files = undo_files();
        PathPairs left = outcome.left;
        if (entry_id && entry_id != last_operation_entry)
            keep_left_of_entry(current_undo(files), *entry_id, record.folder, std::move(outcome.left),
                               outcome.success_count);
        else
            keep_left_to_undo(current_undo(files), std::move(outcome.left), outcome.success_count);
        update_undo_status();
        return left;
    } catch (const std::exception& failure) {
        dialogs->show_error(QStringLiteral("错误"),
                            QStringLiteral("撤销过程中出现错误:\n") + to_qt(reason_of(failure)));
        status_var->set(QStringLiteral("撤销失败"));
        return std::nullopt;
    }
}

namespace {

// Every path a record's pairs name, old and new.
std::set<NativeString> names_of(const PathPairs& pairs) {
    std::set<NativeString> names;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        names.insert(pairs.old_path(i).joined());
        names.insert(pairs.new_path(i).joined());
    }
    return names;
}

bool touches(const PathPairs& pairs, const std::set<NativeString>& names) {
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (names.contains(pairs.old_path(i).joined()) || names.contains(pairs.new_path(i).joined()))
            return true;
    return false;
}

// One folder, as the undo judges it: by its path, or by the identity both batches took of it.
bool same_folder(const HistoryEntry& a, const HistoryEntry& b) {
    if (a.folder == b.folder) return true;
    return a.identity && b.identity && a.identity->numbers && a.identity->numbers == b.identity->numbers;
}

}  // namespace

std::optional<UndoRecord> KestovaApp::record_of_entry(std::uint64_t id) {
    if (last_operation && last_operation_entry == id) return last_operation;
    UndoLoad loaded = history->load(id, record_limit);
    if (!loaded.record)
        dialogs->show_error(QStringLiteral("错误"),
                            QStringLiteral("加载撤销信息时出错: ") + to_qt(loaded.error.value_or("")));
    return std::move(loaded.record);
}

void KestovaApp::undo_history_entry(std::uint64_t id) {
    const HistoryEntry* chosen = history->find(id);
    if (!chosen || !chosen->has_pairs_left()) return;
    if (last_operation && last_operation_entry == id) {
        undo_last_operation();
        if (history_window) history_window->refill();
        return;
    }
    const HistoryEntry entry = *chosen;
    std::optional<UndoRecord> record = record_of_entry(id);
    if (!record) return;
    // Later batches of its folder that still hold one of its names come back first, newest first.
    std::vector<std::pair<HistoryEntry, UndoRecord>> later;
    std::set<NativeString> names = names_of(record->operations);
    // Oldest first, so that a batch holding the names of one that holds the chosen's is found too.
    for (const HistoryEntry& e : history->entries()) {
        if (e.id <= id || !e.has_pairs_left() || !same_folder(e, entry)) continue;
        std::optional<UndoRecord> theirs = record_of_entry(e.id);
        if (!theirs) return;
        if (!touches(theirs->operations, names)) continue;
        names.merge(names_of(theirs->operations));
        later.emplace(later.begin(), e, std::move(*theirs));
    }
    const std::size_t count = record->original_count ? static_cast<std::size_t>(*record->original_count)
                                                     : record->operations.size();
    if (later.empty()) {
        if (dialogs->ask_yes_no(QStringLiteral("确认撤销"),
                                to_qt(undo_question_text(count, record->operations, record->folder))))
            undo_record(*record, id);
    } else {
        QStringList batches;
        for (const auto& [e, r] : later)
            batches << QStringLiteral("%1 的重命名（%2 个文件）").arg(entry_time_text(e)).arg(e.left);
        const QString question =
            QStringLiteral(
                "需要先撤销之后的 %1 次重命名: %2\n\n文件夹: %3\n\n是否先撤销它们（从最新的开始），"
                "再撤销 %4 的这次重命名（%5 个文件）？")
                .arg(later.size())
                .arg(batches.join(QStringLiteral("；")), to_qt(display_text(record->folder)),
                     entry_time_text(entry))
                .arg(count);
        if (!dialogs->ask_yes_no(QStringLiteral("确认撤销"), question, Dialogs::Default::no)) return;
        for (const auto& [e, r] : later) {
            const std::optional<PathPairs> left = undo_record(r, e.id);
            // A pair that did not come back still holds a name the older batch needs.
            if (!left || touches(*left, names)) {
                dialogs->show_warning(
                    QStringLiteral("撤销已停止"),
                    QStringLiteral("%1 的重命名中有文件未能恢复原名，它们仍占用所选重命名的文件名；"
                                   "所选的 %2 的重命名没有撤销")
                        .arg(entry_time_text(e), entry_time_text(entry)));
                status_var->set(QStringLiteral("撤销已停止: 之后的重命名中有文件未能恢复原名"));
                if (history_window) history_window->refill();
                return;
            }
        }
        undo_record(*record, id);
    }
    if (history_window) history_window->refill();
}

void KestovaApp::show_entry_pairs(std::uint64_t id) {
    const HistoryEntry* entry = history->find(id);
    if (!entry) return;
    const HistoryEntry shown = *entry;
    const std::optional<UndoRecord> record = record_of_entry(id);
    if (!record) return;
    QString text = QStringLiteral("%1 在 %2 中的重命名，还可撤销 %3 个文件:\n\n")
                       .arg(entry_time_text(shown), to_qt(display_text(record->folder)))
                       .arg(record->operations.size());
    for (std::size_t i = 0; i < record->operations.size(); ++i)
        text += to_qt(display_text(record->operations.old_path(i).name)) + QStringLiteral(" → ") +
                to_qt(display_text(record->operations.new_path(i).name)) + QLatin1Char('\n');
    dialogs->show_info(QStringLiteral("这次重命名的文件"), text);
}

void KestovaApp::clear_history() {
    if (!dialogs->ask_yes_no(
            QStringLiteral("清除历史记录"),
            QStringLiteral("历史记录中保存着这些重命名的所有文件路径。清除后只保留最近一次"
                           "可撤销的重命名，其余的重命名将无法再撤销。\n\n是否清除历史记录？"),
            Dialogs::Default::no))
        return;
    if (history->clear_all_but_record()) {
        follow_record(current_undo(undo_files()));
        status_var->set(QStringLiteral("历史记录已清除"));
    } else {
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("无法清除历史记录"));
    }
    update_undo_status();
    if (history_window) history_window->refill();
}

void KestovaApp::show_history() {
    if (!history_window) {
        history_window = new HistoryWindow(
            root, *history,
            {[this](std::uint64_t id) { show_entry_pairs(id); },
             [this](std::uint64_t id) { undo_history_entry(id); }, [this] { clear_history(); }});
    } else {
        history_window->refill();
    }
    history_window->show();
    history_window->raise();
    history_window->activateWindow();
    history_window->list->setFocus();
}

bool KestovaApp::judged_the_batchs_folder(const HistoryEntry* entry, const NativeString& record_folder) {
    // A record of an older version knows its folder by its names alone.
    if (!entry || !entry->identity) return true;
    const Judgement judged = judge_folder(record_folder, *entry->identity);
    const QString folder = to_qt(display_text(record_folder));
    if (judged.belongs == Belongs::no)
        throw std::runtime_error(
            QStringLiteral(
                "文件夹 %1 不是那次重命名所在的文件夹（例如另一张存储卡或一份副本）；没有文件被改动，"
                "撤销记录已保留")
                .arg(folder)
                .toStdString());
    if (judged.belongs == Belongs::unknown || (judged.belongs == Belongs::likely && judged.times_differ))
        return dialogs->ask_yes_no(
            QStringLiteral("确认撤销"),
            QStringLiteral("无法确定文件夹 %1 是否就是那次重命名所在的文件夹。仍要撤销吗？").arg(folder));
    return true;
}

NameFilter KestovaApp::own_names_in(const NativeString& folder) const {
    // In every folder: the working folder may be reached by another spelling or
    // another mount, where no test of the path can tell it is ours.
    const bool ignores_case = name_rules_of(folder).ignores_case;
    const OwnNames data_files({config_file, undo_file, journal_file, undo_journal_file, history_folder,
                               kLockFileName, kHandOverFileName},
                              ignores_case);
    // The history folder itself, reached as the batch's folder: its index and entries.
    const NativeString last = NativeString(last_component(folder));
    const NativeString history = to_native(to_qt(history_folder));
    if ((ignores_case ? folded_name(last) : last) != (ignores_case ? folded_name(history) : history))
        return data_files;
    // Its entries by their form: "{id}.pkl", "{id}.journal", asked of OwnNames as "0.pkl" and
    // "0.journal", so their saves' temporary files and the drive's case count as for the others.
    const OwnNames history_files(
        {history_folder + "/index.json", history_folder + "/0.pkl", history_folder + "/0.journal"},
        ignores_case);
    return [data_files, history_files](NativeView name) {
        if (data_files(name)) return true;
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= NativeChar('0') && name[digits] <= NativeChar('9'))
            ++digits;
        return history_files(digits == 0
                                 ? NativeString(name)
                                 : NativeString(1, NativeChar('0')) + NativeString(name.substr(digits)));
    };
}

void KestovaApp::focus_after_run() {
    // Not the folder field, where one stray key would replace the whole folder.
    preview_button->setFocus(Qt::OtherFocusReason);
}

void KestovaApp::browse_folder() {
    const QString chosen = dialogs->choose_folder(folder_var->get());
    if (!chosen.isEmpty()) folder_var->set(chosen);  // saves, also when it is the same folder
}

void KestovaApp::open_folder() {
    const NativeString path = to_native(folder_var->get());
    if (path.empty() || !entry_exists(path)) {
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请先选择有效的文件夹路径"));
        return;
    }
    const std::string reason = show_in_file_manager(path);
    if (reason == kNoFolderProgram)
        status_var->set(to_qt(reason));
    else if (!reason.empty())
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("无法打开文件夹: ") + to_qt(reason));
}

void KestovaApp::show_preview(const std::vector<TextSegment>& segments) {
    preview_text->clear();
    QTextCursor cursor(preview_text->document());
    cursor.movePosition(QTextCursor::End);
    // One change of the text, laid out and announced once, not one per line.
    cursor.beginEditBlock();
    const QTextCharFormat plain;
    for (const TextSegment& segment : segments) {
        const QTextCharFormat& format = segment.style == TextStyle::highlight ? highlight
                                        : segment.style == TextStyle::warning ? warning
                                                                              : plain;
        cursor.insertText(to_qt(segment.text), format);
    }
    cursor.endEditBlock();
}

void KestovaApp::load_undo_info() {
    // The index alone; a kill in the middle of a change of the history is finished here.
    history->open();
    UndoLoad loaded = load_undo_record(undo_file, record_limit);
    const HistoryEntry* entry = history->record_entry();
    if (loaded.error) {
        const std::string line = "加载撤销信息时出错: " + *loaded.error;
        std::cout << line << std::endl;
        // Not damaged, only not readable now: the user learns why there is no undo.
        if (loaded.fault == UndoLoad::Fault::unreadable && holds_a_file_at(undo_file))
            start_notes_.status = to_qt(line);
        // Kept in the history as damaged, never undone.
        if (loaded.fault == UndoLoad::Fault::damaged && entry) history->mark_damaged(entry->id);
    }
    last_operation = std::move(loaded.record);
    last_operation_entry = entry ? std::optional(entry->id) : std::nullopt;
    if (last_operation) history->describe_record(*last_operation);
}

void KestovaApp::save_undo_info() {
    // Silent: the record in memory still serves the undo for the rest of the run.
    if (last_operation) save_undo_record(undo_file, *last_operation);
}

void KestovaApp::clear_undo_info() {
    last_operation.reset();
    remove_undo_record(undo_file);
}

void KestovaApp::recover_interrupted_batch() {
    const UndoFiles files = undo_files();
    kestova::recover_interrupted_batch(current_undo(files), *dialogs, start_notes_);
}

void KestovaApp::recover_interrupted_undo() {
    const UndoFiles files = undo_files();
    kestova::recover_interrupted_undo(current_undo(files), *dialogs, start_notes_);
}

CurrentUndo KestovaApp::current_undo(const UndoFiles& files) {
    return {last_operation, last_operation_entry, *history, files};
}

UndoFiles KestovaApp::undo_files() const {
    return {undo_file, journal_file, undo_journal_file, record_limit};
}

void KestovaApp::load_config() {
    default_folder.clear();
    default_connector = QStringLiteral("_");
    custom_connector_value.clear();
    include_hidden_value = false;
    const SettingsLoad loaded = load_settings(config_file);
    if (loaded.error) {
        std::cout << "加载配置时出错: " << *loaded.error << "，使用默认配置" << std::endl;
        return;
    }
    default_folder = to_qt(loaded.settings.folder);
    default_connector = to_qt(loaded.settings.connector);
    custom_connector_value = to_qt(loaded.settings.custom_connector);
    include_hidden_value = loaded.settings.include_hidden == "1";
}

void KestovaApp::save_config() {
    // A failed save is silent; the next successful one catches up.
    save_settings(config_file,
                  Settings{folder_var->get().toStdString(), connector_var->get().toStdString(),
                           custom_connector->text().toStdString(), hidden_files_planned() ? "1" : "0"});
}

void KestovaApp::on_folder_change() {
    // Another folder typed: the files chosen in the first one are no longer the choice.
    if (chosen_files && to_native(folder_var->get()) != chosen_folder) {
        chosen_files.reset();
        whole_folder_button->hide();
    }
    save_config();
    show_preview_state();
}

void KestovaApp::take_start_request(const StartRequest& request) {
    const auto say = [this](const QString& sentence) {
        // The start's own note (a recovery) first.
        const QString before = start_notes_.status.value_or(QString());
        status_var->set(before.isEmpty() ? sentence : before + QStringLiteral("；") + sentence);
    };
    if (request.kind == StartRequest::Kind::none) return;
    if (request.kind == StartRequest::Kind::refused) {
        say(to_qt(request.refusal));
        return;
    }
    if (!put_in_field(request)) {
        say(QStringLiteral("文件夹路径 %1 含有文件夹栏无法准确表示的字节，未打开")
                .arg(to_qt(display_text(request.folder))));
        return;
    }
    prefix_entry->setFocus();
}

bool KestovaApp::put_in_field(const StartRequest& request) {
    const QString folder = to_qt(display_text(request.folder));
    // The field holds text: a path that is not text would be another folder there.
    if (to_native(folder) != request.folder) return false;
    chosen_files.reset();
    chosen_folder = request.folder;
    if (request.kind == StartRequest::Kind::files) chosen_files = request.files;
    // Saved once, as the field's change saves it; the same folder as before changes nothing there.
    if (folder_var->get() == folder)
        save_config();
    else
        folder_var->set(folder);
    whole_folder_button->setVisible(chosen_files.has_value());
    return true;
}

void KestovaApp::take_handed_over(const StartRequest& request) {
    waiting_request_ = request;
    apply_waiting_request();
}

void KestovaApp::apply_waiting_request() {
    if (!waiting_request_) return;
    // Not into a run or under a dialog: the folder waits until they are done.
    if (runs_ > 0 || QApplication::activeModalWidget() != nullptr) {
        QTimer::singleShot(200, root, [this] { apply_waiting_request(); });
        return;
    }
    const StartRequest request = *std::exchange(waiting_request_, std::nullopt);
    if (!put_in_field(request)) return;
    root->showNormal();
    root->raise();
    root->activateWindow();
    prefix_entry->setFocus();
}

void KestovaApp::use_whole_folder() {
    chosen_files.reset();
    whole_folder_button->hide();
    generate_preview();
}

void KestovaApp::on_connector_change() {
    save_config();
    show_connector_in_use();
    show_preview_state();
}

void KestovaApp::show_connector_in_use() {
    // Neither button checked says nothing to a screen reader: the field says it.
    const QString used = connector_var->get();
    const bool custom = used != QStringLiteral("_") && used != QStringLiteral("-");
    custom_connector->setAccessibleDescription(custom ? QStringLiteral("当前使用的连接符") : QString());
}

void KestovaApp::on_prefix_change() { show_preview_state(); }

void KestovaApp::on_custom_connector_change() {
    const std::string stripped = strip_white_space(custom_connector->text().toStdString());
    if (stripped.empty()) return;
    connector_var->set(to_qt(stripped));  // saves once through its change handler
    save_config();
}

}  // namespace kestova
