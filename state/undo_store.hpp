#pragma once

#include <optional>
#include <string>

#include "state/undo_record.hpp"

namespace kestova {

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
