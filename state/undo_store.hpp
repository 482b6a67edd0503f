#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "state/file_io.hpp"
#include "state/undo_record.hpp"

namespace kestova {

// The largest undo record (or journal) the program writes and reads: half of
// the machine's memory, since a record is held in memory while it is read. A
// batch whose record would be larger is refused before it starts, and a larger
// file is a damaged one, refused before it is read.
std::uint64_t undo_record_limit();

struct UndoLoad {
    enum class Fault {
        none,
        damaged,     // read whole or in part and found not to be a record: it may go
        unreadable,  // could not be read now (too large here, memory, I/O): it must stay
    };
    std::optional<UndoRecord> record;
    std::optional<std::string> error;  // set when a file was there but could not be used
    Fault fault = Fault::none;
};

// No file is no error and no record. The file is read as a stream, so memory
// grows only with the pairs that decode.
UndoLoad load_undo_record(const std::string& path, std::uint64_t limit = undo_record_limit());

// The same for a record that fills only the first record_size(file) bytes of
// the file (a journal's record, before what it adds).
UndoLoad load_undo_record_part(const std::string& path, std::uint64_t limit,
                               const std::function<std::uint64_t(const DataFileStream&)>& record_size);

// Replaces the file whole. What a failure leaves: for a new batch's record the
// old file is removed, so a later start never offers the record of an earlier
// batch; for a shorter record of the same batch (after an undo) the old one
// stays, and a later start shortens it again. False on failure.
enum class OnFailure { remove_old, keep_old };
// `why`, where given, receives the system's reason of a failure.
bool save_undo_record(const std::string& path, const UndoRecord& record,
                      OnFailure on_failure = OnFailure::remove_old, std::error_code* why = nullptr);

// Removes the file if there is one; where it cannot go (a folder that takes no
// change), it is emptied, so it is no record any more. Failures are ignored.
void remove_undo_record(const std::string& path);

}  // namespace kestova
