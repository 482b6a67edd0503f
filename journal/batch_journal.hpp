#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "journal/folder_identity.hpp"
#include "renaming/batch.hpp"
#include "renaming/progress.hpp"
#include "state/file_io.hpp"
#include "state/undo_record.hpp"
#include "state/undo_store.hpp"

namespace kestova {

// A batch cut off by a crash stays undoable: before its first rename the batch
// writes its whole plan, every (old full path, new full path) pair, to a
// journal in the undo record's format, flushed to the disk; once the batch has
// ended and its undo record is stored, the journal goes. A journal found at
// start-up is a batch that was cut off.

// Writes the plan's pairs straight from the plan, without a copy of all the
// paths, followed by what tells the plan's folder from others: its identity
// and the stamps (size, time of change) of its first files. When it fails, the system's reason; the caller
// decides whether the batch goes on without it.
// The identity is the plan's folder's, taken before the first rename (taken
// here when not given).
Saved write_batch_journal(const std::string& journal_path, const PreviewPlan& plan,
                          std::int32_t original_count,
                          const std::optional<FolderIdentity>& identity = std::nullopt);

// The plan a journal holds, as a record.
UndoLoad read_batch_journal(const std::string& journal_path, std::uint64_t limit = undo_record_limit());

// The journal of this plan is larger than `limit` (and so would be the record
// of the whole batch): its exact size in bytes. Nothing when it fits.
std::optional<std::uint64_t> oversized_journal(const PreviewPlan& plan, std::int32_t original_count,
                                               std::uint64_t limit);

// The bytes of the record of the whole plan, counted without being made: no
// record of part of it is larger.
std::uint64_t plan_record_bytes(const PreviewPlan& plan, std::int32_t original_count);

// "2.3 GB": a size for people.
std::string size_text(std::uint64_t bytes);

// Stores the ended batch's record and removes the journal. When the record is
// the whole plan (every file renamed), the journal already holds its exact
// bytes and becomes the undo record file by a rename.
// False when the record could not be stored; the journal then stays, so the
// next start recovers the record from it.
bool finish_batch_journal(const std::string& journal_path, const std::string& undo_path,
                          const UndoRecord& record, bool record_is_the_journal,
                          std::error_code* why = nullptr);

// The part of a cut-off batch's plan that was carried out, in plan order: a
// pair counts when its new path exists and its old path either does not or is
// the new path of a later pair that counts (a chain: p_b became p_p_b, then b
// became p_b; also where the file system ignores case), decided from the last
// pair to the first; links not followed.
// A pair whose two names are one file (a rename by link and unlink cut off
// between them) is finished: the old name goes and the pair counts; where the
// journal names the rename that took the link way (linked), only that one.
// Nothing when no pair was.
std::optional<UndoRecord> carried_out(const UndoRecord& journal,
                                      std::optional<std::uint64_t> linked = std::nullopt);

// Marks in the journal, before the link, which rename takes the link way, so
// a start never takes a file that had both names before the batch for one
// cut between link and removal. Written in place without waiting for the disk:
// a kill keeps it.
class LinkWayMark {
public:
    explicit LinkWayMark(std::string journal_path) : path_(std::move(journal_path)) {}
    void operator()(std::size_t index);

private:
    std::string path_;
    std::fstream file_;
    std::uint64_t slot_ = 0;  // where the index goes; 0 when the journal has no room for it
    bool opened_ = false;
};

// An undo cut off by a crash: what is left of its record once the pairs that
// were given back (by the same rule, the undo having run from the last pair to
// the first) leave it. Nothing when the record's folder holds no name of it (a
// drive away), or the progress stopped it: the record stays as it is.
// The count, where there is one, is that of the pairs left.
std::optional<UndoRecord> left_to_undo(const UndoRecord& record, Progress* progress = nullptr);

// What a journal found at start-up tells.
struct JournalRecovery {
    enum class Kind {
        damaged,         // read and found not to be a journal; `error` says why
        unreadable,      // cannot be read at this start (memory, size, I/O); `error` says why
        unreachable,     // its folder is missing or cannot be searched (a drive away)
        another_folder,  // a folder is there, but not the batch's: another card, a copy, an
                         // empty place where the card goes (no name of the batch), or so the user said
        not_proven,      // no pair was carried out in a folder that may be a copy of the batch's
                         // (nothing there tells): the journal waits for the batch's own
        stopped,         // the user stopped the look through the folder: the journal waits
        nothing_done,    // no pair was carried out, in the batch's own folder
        recovered,       // `record` holds what was carried out
    };
    Kind kind = Kind::damaged;
    std::optional<UndoRecord> record;
    std::string error;
    NativeString folder;      // the batch's folder as stored
    std::size_t planned = 0;  // the number of the batch's files, once read
    FolderIdentity identity;  // what the journal tells of its folder
};
// Why the folder at the batch's path may or may not be the batch's own.
enum class FolderDoubt {
    other_numbers,  // a drive back under other numbers, none of its first files to be seen
    may_be_a_copy,  // its files match the batch's renames, but neither a serial nor birth times vouch
};
// Asked before anything is recovered from such a folder: true recovers from it.
using FolderQuestion =
    std::function<bool(const NativeString& folder, std::size_t planned, FolderDoubt doubt)>;
// Watches the look through the folder for the `planned` pairs.
using StartProgress = std::function<std::unique_ptr<Progress>(std::size_t planned)>;
JournalRecovery recover_journal(const std::string& journal_path, std::uint64_t limit = undo_record_limit(),
                                const FolderQuestion& is_the_batchs = {},
                                const StartProgress& start_progress = {});

}  // namespace kestova
