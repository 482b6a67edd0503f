#pragma once

#include <optional>
#include <string>

#include "renaming/batch.hpp"
#include "state/file_io.hpp"
#include "state/undo_record.hpp"

namespace kestova {

// A batch cut off by a crash stays undoable: before its first rename the batch
// writes its whole plan, every (old full path, new full path) pair, to a
// journal in the undo record's format, flushed to the disk; once the batch has
// ended and its undo record is stored, the journal goes. A journal found at
// start-up is a batch that was cut off.

// Writes the plan's pairs straight from the plan, without a copy of all the
// paths. When it fails, the system's reason; the caller decides whether the
// batch goes on without it.
Saved write_batch_journal(const std::string& journal_path, const PreviewPlan& plan,
                          std::int32_t original_count);

// Stores the ended batch's record and removes the journal. When the record is
// the whole plan (every file renamed), the journal already holds its exact
// bytes and becomes the undo record file by a rename.
// False when the record could not be stored; the journal then stays, so the
// next start recovers the record from it.
bool finish_batch_journal(const std::string& journal_path, const std::string& undo_path,
                          const UndoRecord& record, bool record_is_the_journal);

// The part of a cut-off batch's plan that was carried out: the pairs whose new
// path exists and whose old path does not, links not followed. Nothing when
// no pair was.
std::optional<UndoRecord> carried_out(const UndoRecord& journal);

}  // namespace kestova
