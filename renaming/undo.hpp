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
    std::vector<FailedUndo> failed_operations;
    bool cancelled = false;
    // The pairs not reached because the run was stopped, in stored order.
    PathPairs untouched;
};

// Renames each pair's new path back to its old one, in stored order, never
// replacing an existing entry; a pair that fails is recorded and the rest go on.
// A progress may stop it before any pair.
UndoOutcome undo_renames(const PathPairs& operations, Progress* progress = nullptr);

// The question before an undo of `count` files (the batch's count, or the
// number of pairs when the record has none).
std::string undo_question_text(std::size_t count, const PathPairs& pairs);
// The warning box's text; call only when some pair failed.
std::string undo_warning_text(const UndoOutcome& outcome);
std::string undo_status_text(const UndoOutcome& outcome);

}  // namespace kestova
