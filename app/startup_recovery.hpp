#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "app/dialogs.hpp"
#include "journal/undo_history.hpp"
#include "names/path_pairs.hpp"
#include "state/undo_record.hpp"

namespace kestova {

// Where a run keeps its undo: the record, and the marks that a batch and an
// undo leave while they run, so that a crash costs no undo.
struct UndoFiles {
    std::string record;
    std::string batch_journal;
    std::string undo_journal;
    std::uint64_t record_limit;
};

// The undo record in memory and the history entry it is, if it is one (a
// record that could not be stored lives in memory alone).
struct CurrentUndo {
    std::optional<UndoRecord>& record;
    std::optional<std::uint64_t>& entry;
    UndoHistory& history;
    const UndoFiles& files;
};

// What a start made of what a crash left behind, for the window to show.
struct StartNotes {
    std::optional<QString> status;  // for the status line
};

// A crash left a batch's journal or an undo's mark behind, or a kept journal waits.
bool something_to_recover(const UndoFiles& files, const UndoHistory& history);

// An undo cut off by a crash: the pairs it gave back leave its entry.
void recover_interrupted_undo(const CurrentUndo& undo, Dialogs& dialogs, StartNotes& notes);

// A batch cut off by a crash: what it carried out becomes the newest entry,
// once the folder there is known to be the batch's own (the user is asked
// where that cannot be told); a journal whose folder is away or another
// becomes an entry that waits. Kept journals of earlier starts are tried again.
void recover_interrupted_batch(const CurrentUndo& undo, Dialogs& dialogs, StartNotes& notes);

// After an undo of the record: what is left of it stays undoable, also on the
// disk; with nothing left the record becomes the newest entry with pairs left.
void keep_left_to_undo(const CurrentUndo& undo, PathPairs left, std::size_t given_back);

// After an undo of an entry that is not the record: what is left of it stays
// in its own file, and the record follows wherever the history settles.
void keep_left_of_entry(const CurrentUndo& undo, std::uint64_t id, const NativeString& folder, PathPairs left,
                        std::size_t given_back);

// The record in memory follows the history's record entry, read from its file
// when it changed.
void follow_record(const CurrentUndo& undo);

}  // namespace kestova
