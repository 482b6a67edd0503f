#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "app/dialogs.hpp"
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

// What a start made of what a crash left behind, for the window to show.
struct StartNotes {
    std::optional<QString> status;  // for the status line
    // What a batch would replace that this start kept without being able to use it.
    std::optional<QString> kept_undo_note;
};

// A crash left a batch's journal or an undo's mark behind.
bool something_to_recover(const UndoFiles& files);

// An undo cut off by a crash: the pairs it gave back leave the record.
void recover_interrupted_undo(std::optional<UndoRecord>& record, const UndoFiles& files, Dialogs& dialogs,
                              StartNotes& notes);

// A batch cut off by a crash: what it carried out becomes the record, once
// the folder there is known to be the batch's own (the user is asked where
// that cannot be told); a journal whose folder is away or another waits.
void recover_interrupted_batch(std::optional<UndoRecord>& record, const UndoFiles& files, Dialogs& dialogs,
                               StartNotes& notes);

// After an undo: the record keeps the pairs left (not reached, or refused for
// now), also on the disk, or goes with its file when none are.
void keep_left_to_undo(std::optional<UndoRecord>& record, PathPairs left, const UndoFiles& files);

}  // namespace kestova
