#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "journal/undo_history.hpp"

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kestova {

struct FolderLookups;

// The undo history over the main window: every recent batch, newest first,
// drawn from the index alone. Whether each folder can be reached now and
// still holds the batch's new names is looked up away from the window thread
// and filled in as each answer comes. What the buttons do is the caller's.
class HistoryWindow : public QDialog {
public:
    struct Actions {
        std::function<void(std::uint64_t id)> show_pairs;
        std::function<void(std::uint64_t id)> undo;
        std::function<void()> clear;
    };
    HistoryWindow(QWidget* parent, const UndoHistory& history, Actions actions);
    ~HistoryWindow() override;

    // Draws the list again from the index (after an undo or a clear), keeping the chosen entry.
    void refill();
    // The entry of the chosen row, if any.
    std::optional<std::uint64_t> chosen() const;

    QTreeWidget* list = nullptr;

private:
    void look_up_folders();
    void take_answers();
    void update_buttons();

    const UndoHistory& history_;
    Actions actions_;
    QPushButton* pairs_button_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QTimer* answers_ = nullptr;
    std::size_t pending_ = 0;  // looks not yet answered
    std::shared_ptr<FolderLookups> lookups_;
};

// When the entry's batch ended, as the window shows it.
QString entry_time_text(const HistoryEntry& entry);

// An entry's row as a screen reader reads it: one sentence.
QString entry_sentence(const HistoryEntry& entry);

}  // namespace kestova
