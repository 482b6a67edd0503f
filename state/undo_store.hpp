#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/undo_record.hpp"

namespace kestova {

// The largest undo record (or journal) the program writes and reads: half of
// the machine's memory, since a record is held in memory while it is read. A
// batch whose record would be larger is refused before it starts, and a larger
// file is a damaged one, refused before it is read.
std::uint64_t undo_record_limit();

struct UndoLoad {
    std::optional<UndoRecord> record;
    std::optional<std::string> error;  // set when a file was there but could not be used
};

// No file is no error and no record.
UndoLoad load_undo_record(const std::string& path, std::uint64_t limit = undo_record_limit());

// Replaces the file whole. When that fails the old file is removed, so a later
// start never offers the record of an earlier batch. False on failure.
bool save_undo_record(const std::string& path, const UndoRecord& record);

// Removes the file if there is one; failures are ignored.
void remove_undo_record(const std::string& path);

}  // namespace kestova
