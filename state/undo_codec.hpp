#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/undo_record.hpp"

namespace kestova {

// The undo record file's bytes: a versioned opcode stream cut into frames.
std::string encode_undo_record(const UndoRecord& record);

// The record the bytes hold, or nothing with a short description of the fault.
// Accepts exactly what the encoder writes, with any grouping of the pairs and
// with or without the count.
std::optional<UndoRecord> decode_undo_record(std::string_view bytes, std::string& error);

}  // namespace kestova
