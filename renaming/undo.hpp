#pragma once

#include <string>
#include <utility>
#include <vector>

#include "names/native_name.hpp"
#include "names/path_pairs.hpp"
#include "renaming/progress.hpp"

namespace kestova {

struct FailedUndo {
    NativeString new_path;
    NativeString old_path;
    std::string reason;  // "文件不存在", "原始文件已存在" or the system's error text
};

struct UndoOutcome {
    std::size_t success_count = 0;
    // In stored order.
    std::vector<FailedUndo> failed_operations;
    bool cancelled = false;
    // Pairs not reached because the run was stopped.
    std::size_t untouched = 0;
    // What is still to undo afterwards, in stored order: the pairs not reached
    // and those that failed for a reason that may pass (the old name taken for
    // now, the rename refused); not those given back or whose file is gone.
    PathPairs left;
    // Stopped because a pair's folder could no longer be reached (its drive
    // went away): the pair it stopped at counts as not reached.
    bool drive_gone = false;
};

// Renames each pair's new path back to its old one, from the last pair to the
// first, so that a chain of names (p_a became p_p_a, then a became p_a) comes
// back whole; never replaces an existing entry, and looks at links themselves.
// A pair that fails is recorded and the rest go on. A progress may stop it
// before any pair; a folder that can no longer be reached stops it too.
UndoOutcome undo_renames(const PathPairs& operations, Progress* progress = nullptr);

// Some old or new name of the pairs is there (a link counts as itself), or
// there are no pairs: the record's folder is reachable and is its own.
bool holds_a_name(const PathPairs& pairs);
// Some pair's new name is there, or there are no pairs: the undo has
// something to give back here (not another card that holds only old names).
bool holds_a_new_name(const PathPairs& pairs);

// The question before an undo of `count` files (the batch's count, or the
// number of pairs when the record has none) in the folder.
std::string undo_question_text(std::size_t count, const PathPairs& pairs, NativeView folder);
// The warning box's text; call only when some pair failed.
std::string undo_warning_text(const UndoOutcome& outcome);
std::string undo_status_text(const UndoOutcome& outcome);
// The box after an undo whose drive went away: what was given back, what
// waits for the drive, and the pairs that failed before.
std::string undo_drive_gone_text(const UndoOutcome& outcome, const NativeString& folder);

}  // namespace kestova
