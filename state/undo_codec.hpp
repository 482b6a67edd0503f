#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "state/undo_record.hpp"

namespace kestova {

// The longest text a record can hold: every text is a path, and no system we
// run on accepts one longer than 32,767 UTF-16 units (Windows), each stored in
// at most three bytes.
inline constexpr std::uint64_t kLongestStoredText = 3 * 32767;

// The undo record file's bytes: a versioned opcode stream cut into frames.
std::string encode_undo_record(const UndoRecord& record);

// Takes the bytes of a file piece by piece; false when it could not.
using ByteSink = std::function<bool(std::string_view bytes)>;
// The i-th pair of a record that is made as it is written; the views stay
// valid until the next call.
using PairAt = std::function<std::pair<NativeView, NativeView>(std::size_t i)>;

// The same bytes as encode_undo_record for the record these make, handed to
// the sink frame by frame, so no copy of all the paths is ever held. False
// when the sink refused a piece.
bool encode_undo_record_to(std::size_t pair_count, const PairAt& pair_at, NativeView folder,
                           std::optional<std::int32_t> original_count, const ByteSink& sink);

// The same for a record that is held, frame by frame.
bool encode_undo_record_to(const UndoRecord& record, const ByteSink& sink);

// The record the bytes hold, or nothing with a short description of the fault.
// Accepts exactly what the encoder writes, with any grouping of the pairs and
// with or without the count.
std::optional<UndoRecord> decode_undo_record(std::string_view bytes, std::string& error);

// Hands up to n bytes from the offset; fewer only at the end. Throws
// ReadFailure when they cannot be read.
using BlockSource = std::function<std::size_t(std::uint64_t offset, char* out, std::size_t n)>;
struct ReadFailure {
    std::string what;
};

// The same for size bytes read block by block: refused at the first byte that
// cannot belong to a record, holding no more than the pairs decoded so far.
// A ReadFailure, or running out of memory, passes through to the caller: the
// file is not damaged, it could not be read now.
std::optional<UndoRecord> decode_undo_record_from(std::uint64_t size, const BlockSource& source,
                                                  std::string& error);

}  // namespace kestova
