#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "names/file_identity.hpp"
#include "names/native_name.hpp"
#include "names/path_pairs.hpp"
#include "renaming/batch.hpp"
#include "state/file_io.hpp"

namespace kestova {

// What tells a batch's folder from another that looks like it (an empty mount
// point, another card of the same camera, a copy of the card): what survives
// unplugging and a copy cannot keep. Taken before the batch's first rename.
struct FolderIdentity {
    // A stamped file of the batch: its two full paths and the old file's stamp.
    struct Stamped {
        std::size_t index = 0;  // the pair's place in the batch's plan
        NativeString old_path;
        NativeString new_path;
        FileStamp stamp;
        bool operator==(const Stamped&) const = default;
    };
    std::optional<FileIdentity> numbers;  // the folder's own, which change when a drive comes back
    std::optional<std::string> serial;    // the drive's serial or UUID
    bool stamped = false;                 // older journals kept no stamps
    std::vector<Stamped> stamps;
    bool operator==(const FolderIdentity&) const = default;
};

// The identity of the plan's folder now, with the stamps of its first files
// and its last: a batch cut off has not reached the last ones, whose times no
// driver has touched yet.
FolderIdentity identity_of_plan(const PreviewPlan& plan);

enum class Belongs {
    yes,      // proven the batch's own (its drive's serial, a file's birth time)
    likely,   // its files look the same, but a copy of them would too
    no,       // another drive, or other files under the batch's names
    unknown,  // nothing there tells: the user decides
};
struct Judgement {
    Belongs belongs = Belongs::unknown;
    // A file was known by its size alone under its new name (some drivers
    // stamp a file's time at its rename; so would another card's file).
    bool times_differ = false;
};

// Whether the folder now at the path is the one the identity was taken of. A
// stamped file is looked for under its old name (size and time, the time
// possibly shifted by a time zone, the same shift for all: FAT keeps local
// times) and under its new one, where only its size counts.
Judgement judge_folder(const NativeString& folder, const FolderIdentity& identity);

// A journal's trailer: after its record, what tells its folder, and the rename
// that took the link way last.
struct JournalTrailer {
    std::size_t bytes = 0;  // after the record; 0 when there is none
    FolderIdentity identity;
    // The pair whose rename took the link way last: the one a kill may have
    // cut between its two steps (all ones: none did). Older journals say
    // nothing: any may be.
    std::optional<std::uint64_t> linked;
    // Where the link way's pair index is written in place, from the file's start.
    std::uint64_t link_slot = 0;
};
std::string journal_trailer(const FolderIdentity& identity);
// What the journal's end tells of its folder, if anything; the stamps' paths
// stay empty until name_stamps gives them those of the journal's pairs.
// ReadFailure where the end cannot be read now.
JournalTrailer read_journal_trailer(const DataFileStream& file);
void name_stamps(FolderIdentity& identity, const PathPairs& pairs);
// The bytes of the link slot's value.
std::string link_slot_bytes(std::optional<std::size_t> index);

}  // namespace kestova
