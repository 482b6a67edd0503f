#pragma once

#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "names/name_list.hpp"
#include "names/native_name.hpp"
#include "renaming/progress.hpp"

namespace kestova {

// True when an entry of any kind exists at the path, following links; a test
// that cannot be carried out answers no.
bool entry_exists(const NativeString& path);

// True where one call on the folder may block for seconds: a drive through
// FUSE (which may list a whole folder in one read) or across a network, and
// on Windows, where any folder may be such a drive.
bool may_answer_slowly(const NativeString& folder);

// The names of the folder's regular files (links followed) in listing order,
// or nothing when the folder cannot be listed. The progress, when given, is
// shown the count found so far (total 0: not known yet); stopped by it, the
// listing gives nothing with errc::operation_canceled. Where `listed` is
// given, it is told for each name whether the listing itself gave it as a
// regular file (not a link, nor an entry of a type the listing does not give).
// Where `hidden` is given, it is told for each name whether the system marks
// the file hidden (Windows' hidden attribute; never on POSIX, where a name's
// dot is what hides it).
std::optional<NameList> list_regular_files(const NativeString& folder, std::error_code& error,
                                           Progress* progress = nullptr, std::vector<bool>* listed = nullptr,
                                           std::vector<bool>* hidden = nullptr);

// What a listing tells of an entry without a call of its own: a regular file
// itself, a link, something else (a folder, a device, a FIFO), or nothing it
// can vouch for (a type the drive does not give, a folder that cannot be searched).
enum class ListedKind { file, link, other, unknown };

// Hands each entry of the folder to `each`, in listing order, with its kind.
// `each` returns false to stop. False when the folder cannot be listed (error
// says why) or `each` stopped it (errc::operation_canceled).
using ListedEntry = std::function<bool(NativeView name, ListedKind kind)>;
bool list_entries(const NativeString& folder, const ListedEntry& each, std::error_code& error);

// The folder takes no rename for this user: a read-only mount (a card's
// write-protect switch) or no right to write and search it. False where it
// cannot be told.
bool folder_is_read_only(const NativeString& folder);

struct ExistenceResult {
    NameList existing_files;
    std::vector<NativeString> missing_files;
    bool cancelled = false;  // stopped by its progress: the split is partial
};

// Splits the names by whether the folder joined with each still exists.
// Takes the names by value so a caller that is done with them can move them in.
// A name that a listing has just given as a regular file (`listed`, from
// list_regular_files) exists on its word: only the others are tested. The
// flags of `listed` and `follows` are kept for the names that stay, in step.
ExistenceResult check_file_existence(const NativeString& folder, NameList files, Progress* progress = nullptr,
                                     std::vector<bool>* listed = nullptr,
                                     std::vector<bool>* follows = nullptr);

// What the check before a batch found.
struct MissingCount {
    std::size_t missing = 0;
    // The plan's places (ascending) whose entries the listing now shows as of
    // another kind than the preview saw: a folder, a device, or a link where
    // a regular file was. They count as there.
    std::vector<std::size_t> not_files;
};

// How many of the names the same test finds missing, without copying them;
// nothing when stopped by the progress. One fresh listing answers for the
// names it shows as entries that are not links; the rest get the test. The
// plan's names came from a listing, so an unchanged folder lists them again
// in the same order: only names out of that order are kept in a table.
// `seen_as_file`, where given, tells for each name whether the preview's
// listing gave it as a regular file itself.
std::optional<MissingCount> count_missing(const NativeString& folder, const NameList& files,
                                          Progress* progress = nullptr,
                                          const std::vector<bool>* seen_as_file = nullptr);

}  // namespace kestova
