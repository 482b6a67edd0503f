#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/undo_record.hpp"

namespace kestova {

// A batch of ten million files with long paths stays below this; a larger
// file is a damaged one, refused before it is read.
constexpr std::uint64_t kMaxUndoRecordBytes = std::uint64_t{1} << 31;

struct UndoLoad {
    std::optional<UndoRecord> record;
    std::optional<std::string> error;  // set when a file was there but could not be used
};

// No file is no error and no record.
UndoLoad load_undo_record(const std::string& path);

// Replaces the file whole. When that fails the old file is removed, so a later
// start never offers the record of an earlier batch. False on failure.
bool save_undo_record(const std::string& path, const UndoRecord& record);

// Removes the file if there is one; failures are ignored.
void remove_undo_record(const std::string& path);

}  // namespace kestova
