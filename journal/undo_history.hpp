#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "journal/folder_identity.hpp"
#include "names/native_name.hpp"
#include "state/undo_record.hpp"
#include "state/undo_store.hpp"

namespace kestova {

// Every recent batch stays undoable. The newest entry with pairs left to undo
// is the undo record file, in its own format byte for byte; the others live in
// a folder beside it, each its record followed by its line of the index, so a
// lost index can be rebuilt from them. The index (JSON) is all a start reads.
// Each change is a row of durable steps (a file written and flushed, a rename,
// the folder flushed), ordered so that the next start, after a kill between
// any two, finishes it: no entry lost, none undone twice, none stale.

enum class EntryState {
    undoable,       // every pair left to undo
    partly_undone,  // some given back or gone, the rest (if any) left
    undone,         // every pair given back
    damaged,        // its file is no record: kept, never undone
    waiting,        // a cut-off batch's journal, waiting for its folder
};

struct HistoryEntry {
    std::uint64_t id = 0;   // grows with every entry: the order of the batches
    std::int64_t time = 0;  // seconds since 1970 (UTC): when its batch ended
    NativeString folder;
    NativeString prefix;
    NativeString connector;
    std::uint64_t planned = 0;  // files the batch set out to rename
    std::uint64_t renamed = 0;  // pairs at the batch's end
    std::uint64_t left = 0;     // pairs still to undo
    std::uint64_t given_back = 0;
    EntryState state = EntryState::undoable;
    std::optional<FolderIdentity> identity;  // none for a record of an older version
    std::uint64_t record_bytes = 0;          // the record's bytes at the start of its file
    // Its batch's journal, still there, is becoming its record: a start finishes that.
    bool finishing = false;
    // Its batch was cut off, and a start recovered it from the journal.
    bool cut_off = false;

    bool has_pairs_left() const {
        return left > 0 && (state == EntryState::undoable || state == EntryState::partly_undone);
    }
    bool operator==(const HistoryEntry&) const = default;
};

class UndoHistory {
public:
    // Called after every durable step with its name: where a test kills.
    using StepHook = std::function<void(std::string_view step)>;
    static constexpr std::size_t kMostEntries = 100;
    static constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 30;

    // record_file: the undo record file; journal_file: the batch journal;
    // folder: where the older records and the index live.
    UndoHistory(std::string record_file, std::string journal_file, std::string folder, StepHook step = {});

    void set_step_hook(StepHook step) { step_ = std::move(step); }

    // Reads the index (never a record) and finishes what a kill cut off. A
    // record file without an index (an older version's) becomes the one entry.
    void open();

    // Oldest first.
    const std::vector<HistoryEntry>& entries() const { return entries_; }
    const HistoryEntry* find(std::uint64_t id) const;
    // The entry whose record is the undo record file, if any.
    const HistoryEntry* record_entry() const;
    // The undo record file holds a record the index did not know (an older
    // version's): fills its entry from the record read from it.
    void describe_record(const UndoRecord& record);

    // The record of an entry, read from wherever it lies now.
    UndoLoad load(std::uint64_t id, std::uint64_t limit) const;

    // A batch ended with `record`: it becomes the newest entry and the undo
    // record (the journal itself when it holds the whole record), the entry
    // before it moves into the folder, and the oldest go while there are too
    // many. How many went, or nothing when the record could not be stored
    // (the journal then stays, and the next start makes the entry from it).
    // `why` receives the system's reason where the record could not be stored.
    std::optional<std::size_t> add_batch(HistoryEntry entry, const UndoRecord& record,
                                         bool record_is_the_journal, std::error_code* why = nullptr);
    // What add_batch writes besides the record: the index, made anew, and the
    // line added to the record before as it moves into the folder.
    std::uint64_t room_to_add_batch() const;
    // The record entry was becoming its journal's record when a kill cut it
    // off, the journal still there: it goes, and is made again from the
    // journal as the batch it tells of. Nothing when there was no such entry,
    // or the journal, by the identity it holds, is a later batch's.
    std::optional<HistoryEntry> abandon_finishing(const FolderIdentity& journal);
    // A journal this start cannot use yet becomes an entry, so the next
    // batch's journal takes its place.
    bool keep_journal(HistoryEntry entry);
    std::string journal_of(std::uint64_t id) const;
    // A kept journal: its folder's pairs were recovered, or it held nothing to
    // undo, or it is damaged.
    void journal_recovered(std::uint64_t id, const std::optional<UndoRecord>& record);

    // An undo of the entry is about to rename: the mark that a start finds.
    bool mark_undo(std::uint64_t id, const std::string& mark_file);
    // An older version's mark names no entry and belongs to the record: it is
    // made to name it before the record moves away (a new batch).
    void claim_unnamed_mark(const std::string& mark_file);
    // Which entry a mark names; an empty mark (an older version's) names the record.
    std::optional<std::uint64_t> marked(const std::string& mark_file) const;
    // The undo ran to its end, but what it left could not be stored: the
    // mark stays, and says so to the next start.
    void mark_ended(const std::string& mark_file);
    bool undo_ended(const std::string& mark_file) const;
    // An undo of the entry ended: `left` is what is still to undo, given_back
    // the pairs renamed back. The record file then holds the newest entry with
    // pairs left. False when the shorter record could not be stored (the old
    // one stays, with the mark: the next start shortens it again).
    bool after_undo(std::uint64_t id, const UndoRecord& left, std::uint64_t given_back,
                    const std::string& mark_file);
    // The entry is damaged (its record could not be read as one).
    void mark_damaged(std::uint64_t id);
    // Every entry goes but the newest with pairs left, the record, which keeps
    // its identity. The index is written first: a kill before the files go
    // leaves only files no entry names, which the next clear removes.
    // False where the index could not be written (nothing changed).
    bool clear_all_but_record();

    // The newest entry with pairs left is the record (after a recovery made one newer).
    void settle();
    // The record goes into the folder for now (a batch that runs without a
    // journal, whose record it must not pass for); settle brings it back.
    // False where it cannot move: the entry is then forgotten, and its file
    // is the caller's to clear.
    bool set_aside_record();

    std::string entry_file(std::uint64_t id) const;
    std::string index_file() const;

private:
    void step(std::string_view name) const {
        if (step_) step_(name);
    }
    bool write_index(Flush flush = Flush::to_disk);
    void rebuild();
    bool move_record_out();
    // The record entry goes from the list (its file is the caller's).
    void forget_record();
    // An older record's file, written whole: the record, then the entry's line.
    bool write_entry(const UndoRecord& record, HistoryEntry& entry) const;
    bool make_record(HistoryEntry& entry);
    std::size_t drop_oldest();
    HistoryEntry* find_mutable(std::uint64_t id);

    std::string record_file_;
    std::string journal_file_;
    std::string folder_;
    StepHook step_;
    std::vector<HistoryEntry> entries_;
    std::optional<std::uint64_t> record_;  // the entry in the record file
    std::uint64_t next_id_ = 1;
};

// When the file's content last changed, in seconds since 1970; 0 when unknown.
std::int64_t file_changed_at(const std::string& path);

// The entry's state as the window names it.
std::string state_text(EntryState state);

}  // namespace kestova
