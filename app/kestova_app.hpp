#pragma once

#include <QCheckBox>
#include <QMargins>
#include <QString>
#include <QTextCharFormat>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/announcer.hpp"
#include "app/dialogs.hpp"
#include "app/observable_text.hpp"
#include "app/screen_place.hpp"
#include "app/startup_recovery.hpp"
#include "desktop/start_request.hpp"
#include "journal/undo_history.hpp"
#include "renaming/batch.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/preview.hpp"
#include "state/undo_record.hpp"
#include "state/undo_store.hpp"

class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestova {

class HistoryWindow;
class PreviewArea;
class StatusLabel;

// The one application object: all state of a run and every operation the
// controls call. Fields are public so that the operations read like the
// program's description and tests can look at them.
class KestovaApp {
public:
    // Builds the window's controls in root. Dialogs default to real message boxes.
    explicit KestovaApp(QWidget* root, std::unique_ptr<Dialogs> dialogs = nullptr);
    ~KestovaApp();
    KestovaApp(const KestovaApp&) = delete;
    KestovaApp& operator=(const KestovaApp&) = delete;

    void center_window(int width, int height);
    void setup_ui();
    void update_undo_status();

    ExistenceResult check_file_existence(const NativeString& folder_path,
                                         const std::vector<NativeString>& files) const;
    void generate_preview();
    void confirm_and_rename();
    void browse_folder();
    void open_folder();
    void undo_last_operation();
    // The history window, and what its buttons do.
    void show_history();
    void undo_history_entry(std::uint64_t id);
    void show_entry_pairs(std::uint64_t id);
    void clear_history();

    void load_undo_info();
    void save_undo_info();
    void clear_undo_info();
    // Turns the journal of a batch cut off by a crash into the undo record.
    void recover_interrupted_batch();
    // Takes the pairs that an undo cut off by a crash gave back out of the record.
    void recover_interrupted_undo();

    void load_config();
    void save_config();
    void on_folder_change();
    // What the command line asked for: its folder in the field (its files alone
    // chosen), or its refusal for the status line once the start's own note is there.
    void take_start_request(const StartRequest& request);
    // Drops the chosen files and previews the whole folder.
    void use_whole_folder();
    // A second start's folder or files, handed over: taken into the folder
    // field once no run and no dialog is open, the window then brought forward.
    void take_handed_over(const StartRequest& request);
    void on_connector_change();
    void on_prefix_change();
    void on_custom_connector_change();
    // Tells a screen reader which connector is in use where no button is checked.
    void show_connector_in_use();
    // Dims the preview and names the plan while a field no longer matches it.
    void show_preview_state();
    bool preview_is_stale() const;
    // How the fields differ from the preview.
    PreviewAge preview_age() const;
    // Whether "包括隐藏文件" is checked.
    bool hidden_files_planned() const;

    QWidget* root;
    std::optional<UndoRecord> last_operation;
    std::optional<PreviewPlan> preview_info;
    std::string config_file;
    std::string undo_file;
    std::string journal_file;
    std::string undo_journal_file;  // there while an undo runs
    std::string history_folder;     // the older batches' records and the index of all
    std::unique_ptr<UndoHistory> history;
    // The history's entry that last_operation is; none for a record that
    // lives in memory alone (its file could not be written).
    std::optional<std::uint64_t> last_operation_entry;
    // The largest undo record written or read; smaller in tests.
    std::uint64_t record_limit = undo_record_limit();
    QString default_folder;
    QString default_connector = QStringLiteral("_");
    QString custom_connector_value;
    bool include_hidden_value = false;
    // The files chosen at the start, in the folder chosen_folder; none: the whole folder.
    std::optional<std::vector<NativeString>> chosen_files;
    NativeString chosen_folder;

    std::unique_ptr<ObservableText> folder_var;
    std::unique_ptr<ObservableText> prefix_var;
    std::unique_ptr<ObservableText> connector_var;
    std::unique_ptr<ObservableText> status_var;

    QLineEdit* folder_entry = nullptr;
    QLineEdit* prefix_entry = nullptr;
    QLineEdit* custom_connector = nullptr;
    QCheckBox* include_hidden_box = nullptr;
    PreviewArea* preview_text = nullptr;
    // Under the preview while it is out of date: what the batch will still use.
    QWidget* stale_frame = nullptr;
    StatusLabel* stale_note = nullptr;
    StatusLabel* stale_folder = nullptr;
    QPushButton* preview_button = nullptr;
    QPushButton* whole_folder_button = nullptr;  // shown while files are chosen
    QPushButton* undo_button = nullptr;
    QPushButton* history_button = nullptr;
    HistoryWindow* history_window = nullptr;  // made when first shown
    // Speaks each outcome, and a preview going out of date, to a screen reader.
    Announcer* announcer = nullptr;

    // The preview area's named text styles.
    QTextCharFormat highlight;
    QTextCharFormat warning;

    std::unique_ptr<Dialogs> dialogs;

private:
    // What this start made of what a crash left behind, and what it kept unused.
    StartNotes start_notes_;

    // Runs (a preview, a batch, an undo) under way: a handed-over folder waits for them.
    int runs_ = 0;
    std::optional<StartRequest> waiting_request_;
    void apply_waiting_request();
    // The request's folder in the field, its files chosen; false where the field cannot hold it.
    bool put_in_field(const StartRequest& request);

    // Space between rows: less on a screen lower than the window.
    QMargins room(int left, int top, int right, int bottom) const;
    bool compact_layout = false;
    void build_folder_row(QGridLayout* grid);
    void build_prefix_row(QGridLayout* grid);
    void build_connector_row(QGridLayout* grid);
    void watch_custom_connector();
    void build_preview_rows(QGridLayout* grid);
    void build_stale_lines(QGridLayout* grid);
    void build_button_row(QGridLayout* grid);
    void build_status_row(QGridLayout* grid);
    void show_preview(const std::vector<TextSegment>& segments);
    void focus_after_run();
    // The batch's journal could not be written: whether to go on all the same.
    bool ask_to_go_on_without_journal(const std::error_code& journal_error, std::uint64_t record_bytes,
                                      HeldRoom& room);
    UndoFiles undo_files() const;
    // The record, its entry and the history, for the recovery and the undo to keep in step.
    CurrentUndo current_undo(const UndoFiles& files);
    // Whether the undo may go on in the record's folder, judged by its identity.
    bool judged_the_batchs_folder(const HistoryEntry* entry, const NativeString& record_folder);
    // Undoes the record (the entry's, if it is one), judged by its card first:
    // the pairs still to undo after it, or nothing where it did not run.
    std::optional<PathPairs> undo_record(const UndoRecord& record, std::optional<std::uint64_t> entry_id);
    // The entry's record, from memory where it is the current one; an error box where it cannot be read.
    std::optional<UndoRecord> record_of_entry(std::uint64_t id);
    // Answers for the names of our own files when the folder is the working folder.
    NameFilter own_names_in(const NativeString& folder) const;
};

}  // namespace kestova
