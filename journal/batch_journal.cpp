#include "journal/batch_journal.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "names/file_identity.hpp"
#include "renaming/progress.hpp"
#include "renaming/undo.hpp"
#include "state/file_io.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"

namespace kestova {

namespace {

// The path as the system is handed it: on Windows in the long form, which
// keeps a name's trailing dot or space, as the batch's renames did.
std::filesystem::path system_form(const NativeString& path) {
#ifdef _WIN32
    return std::filesystem::path(system_path(path));
#else
    return std::filesystem::path(path);
#endif
}

// A folder's path whose test as a folder also tells that it can be searched:
// on POSIX through its "." entry; in the long form "." means nothing.
std::filesystem::path searchable_form(const NativeString& folder) {
#ifdef _WIN32
    return system_form(folder);
#else
    return system_form(folder) / ".";
#endif
}

// Something, of any kind, has this name; a link counts as itself.
bool entry_at(const PathPairs::Path& path) {
    if (path.holds_nul()) return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(system_form(path.joined()), ec));
}

struct PathHash {
    std::size_t operator()(const PathPairs::Path& path) const {
        const std::hash<NativeView> hash;
        return hash(path.folder) * 31 + hash(path.name);
    }
};

// After the record, a journal tells which folder its batch ran in, so that a
// start never takes another folder for it (a drive's empty mount point,
// another card in the reader, a copy of the card): the folder's identity, the
// rename that took the link way last, the drive's serial, the stamps of the
// plan's first and last files, then a mark. Journals of earlier versions hold
// the identity alone, or four stamps of size and time without the serial.
constexpr std::string_view kIdentityMark = "KESTOVA-FOLDER-1";
constexpr std::string_view kStampsMark = "KESTOVA-FOLDER-2";
constexpr std::string_view kSerialMark = "KESTOVA-FOLDER-3";
constexpr std::size_t kIdentityTrailer = FileIdentity::kBytes + kIdentityMark.size();
constexpr std::size_t kLinkSlot = 8;  // the pair's index; all ones for none
constexpr std::size_t kOldStamped = 4;
constexpr std::size_t kOldStampBytes = 4 + 8 + 8;  // pair index, size, modified
constexpr std::size_t kOldStampsTrailer =
    FileIdentity::kBytes + kLinkSlot + 1 + kOldStamped * kOldStampBytes + kStampsMark.size();
// The first files and the last: a batch cut off has not reached the last ones,
// whose times no driver has touched yet.
constexpr std::size_t kEachEnd = 4;
constexpr std::size_t kStamped = 2 * kEachEnd;
constexpr std::size_t kSerialBytes = 1 + 32;        // its length, then it
constexpr std::size_t kStampBytes = 4 + 8 + 8 + 8;  // pair index, size, modified, born
constexpr std::size_t kSerialTrailer =
    FileIdentity::kBytes + kLinkSlot + kSerialBytes + 1 + kStamped * kStampBytes + kSerialMark.size();
constexpr std::uint64_t kNoLink = UINT64_MAX;

void put_number(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_number(std::string_view in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= std::uint64_t{static_cast<std::uint8_t>(in[i])} << (8 * i);
    return value;
}

// Takes a number off the front of the bytes.
std::uint64_t take_number(std::string_view& in, std::size_t bytes) {
    const std::uint64_t value = get_number(in, bytes);
    in.remove_prefix(bytes);
    return value;
}

struct StoredFolder {
    std::size_t trailer = 0;  // bytes after the record
    std::optional<FileIdentity> identity;
    bool stamped = false;
    std::optional<std::string> serial;
    std::vector<std::pair<std::size_t, FileStamp>> stamps;  // pair index, the old file's stamp
    // The pair whose rename took the link way last: the one a kill may have
    // cut between its two steps. Older journals say nothing: any may be.
    std::optional<std::uint64_t> linked;
};

std::string folder_trailer(const FileIdentity& identity, const std::optional<std::string>& serial,
                           const std::vector<std::pair<std::size_t, FileStamp>>& stamps) {
    std::string out = identity.bytes();
    put_number(out, kNoLink, kLinkSlot);
    const std::string known = serial.value_or("").substr(0, kSerialBytes - 1);
    out.push_back(static_cast<char>(known.size()));
    out.append(known).append(kSerialBytes - 1 - known.size(), '\0');
    out.push_back(static_cast<char>(stamps.size()));
    for (std::size_t k = 0; k < kStamped; ++k) {
        const auto& [index, stamp] = k < stamps.size() ? stamps[k] : std::pair<std::size_t, FileStamp>{};
        put_number(out, index, 4);
        put_number(out, stamp.size, 8);
        put_number(out, static_cast<std::uint64_t>(stamp.modified), 8);
        put_number(out, static_cast<std::uint64_t>(stamp.born), 8);
    }
    return out.append(kSerialMark);
}

std::optional<std::string> read_tail(const DataFileStream& file, std::size_t size) {
    if (file.size() < size) return std::nullopt;
    std::string tail(size, '\0');
    std::string error;
    if (file.read_at(file.size() - size, tail.data(), size, error) != static_cast<std::int64_t>(size))
        return std::nullopt;
    return tail;
}

// What the journal's end tells of its folder, if anything.
StoredFolder stored_folder(const DataFileStream& file) {
    StoredFolder stored;
    const auto stamps_from = [&stored](std::string_view in, std::size_t trailer, bool with_serial) {
        stored.trailer = trailer;
        stored.stamped = true;
        stored.identity = FileIdentity::from_bytes(in.substr(0, FileIdentity::kBytes));
        in.remove_prefix(FileIdentity::kBytes);
        stored.linked = take_number(in, kLinkSlot);
        if (with_serial) {
            const std::size_t length =
                std::min<std::size_t>(static_cast<std::uint8_t>(in[0]), kSerialBytes - 1);
            if (length > 0) stored.serial = std::string(in.substr(1, length));
            in.remove_prefix(kSerialBytes);
        }
        const std::size_t most = with_serial ? kStamped : kOldStamped;
        const std::size_t count = std::min<std::size_t>(static_cast<std::uint8_t>(in[0]), most);
        in.remove_prefix(1);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t index = take_number(in, 4);
            FileStamp stamp;
            stamp.size = take_number(in, 8);
            stamp.modified = static_cast<std::int64_t>(take_number(in, 8));
            if (with_serial) stamp.born = static_cast<std::int64_t>(take_number(in, 8));
            stored.stamps.push_back({index, stamp});
        }
    };
    if (const auto tail = read_tail(file, kSerialTrailer); tail && tail->ends_with(kSerialMark)) {
        stamps_from(*tail, kSerialTrailer, true);
    } else if (const auto old = read_tail(file, kOldStampsTrailer); old && old->ends_with(kStampsMark)) {
        stamps_from(*old, kOldStampsTrailer, false);
    } else if (const auto oldest = read_tail(file, kIdentityTrailer);
               oldest && oldest->ends_with(kIdentityMark)) {
        stored.trailer = kIdentityTrailer;
        stored.identity = FileIdentity::from_bytes(*oldest);
    }
    return stored;
}

constexpr std::int64_t kFatResolution = 2'000'000'000;  // FAT keeps times to two seconds
constexpr std::int64_t kQuarterHour = 15LL * 60 * 1'000'000'000;

bool near(std::int64_t a, std::int64_t b) { return a - b <= kFatResolution && b - a <= kFatResolution; }

// How far a found time lies from the stored one in whole quarter hours, as
// FAT's local times read in another time zone (up to 14 hours either way);
// nothing when it is no such shift.
std::optional<std::int64_t> zone_shift(std::int64_t found, std::int64_t stored) {
    const std::int64_t difference = found - stored;
    const std::int64_t quarters =
        (difference + (difference >= 0 ? kQuarterHour / 2 : -kQuarterHour / 2)) / kQuarterHour;
    if (quarters < -56 || quarters > 56 || !near(difference, quarters * kQuarterHour)) return std::nullopt;
    return quarters;
}

enum class Belongs {
    yes,      // proven the batch's own (its drive's serial, a file's birth time)
    likely,   // its files look the same, but a copy of them would too
    no,       // another drive, or other files under the batch's names
    unknown,  // nothing there tells: the user decides
};

// Whether the folder now at the batch's path is the batch's own. A stamped
// file is looked for under its old name (size and time, the time possibly
// shifted by a time zone, the same shift for all) and under its new one,
// where only its size counts: some drivers stamp a file's time at its rename.
Belongs folder_is_the_batchs(const UndoRecord& journal, const StoredFolder& stored) {
    const PathPairs& pairs = journal.operations;
    bool matched = false, proven = false;
    if (stored.stamped) {
        bool other_files = false, copied = false;
        std::optional<std::int64_t> shift;
        for (const auto& [index, stamp] : stored.stamps) {
            if (index >= pairs.size()) continue;
            const auto old_stamp = stamp_of(pairs.old_path(index).joined());
            const auto new_stamp = stamp_of(pairs.new_path(index).joined());
            std::optional<FileStamp> found;
            if (old_stamp && old_stamp->size == stamp.size) {
                const auto quarters = zone_shift(old_stamp->modified, stamp.modified);
                if (quarters && (!shift || shift == quarters)) {
                    shift = quarters;
                    found = old_stamp;
                }
            }
            if (!found && new_stamp && new_stamp->size == stamp.size) found = new_stamp;
            if (!found) {
                other_files = other_files || old_stamp || new_stamp;
                continue;
            }
            matched = true;
            // A copy keeps sizes and times but is born anew. (File numbers tell
            // nothing: FAT's and FUSE drivers' come from a file's place or turn.)
            if (stamp.born != 0 && found->born != 0) (near(stamp.born, found->born) ? proven : copied) = true;
        }
        // Other files under the batch's names: another card, whatever else agrees.
        if (other_files || copied) return Belongs::no;
    }
    if (stored.serial) {
        // Formatted at another moment: another card. (Two formatted in the same second may share one.)
        const auto serial = volume_serial_of(journal.folder);
        if (serial && serial != stored.serial) return Belongs::no;
        if (serial && matched) proven = true;
    }
    if (proven) return Belongs::yes;
    if (matched) return Belongs::likely;
    if (!stored.identity || identity_of(journal.folder) == stored.identity)
        return stored.stamped ? Belongs::likely : Belongs::yes;
    // Its numbers change when a drive comes back; with no stamp to tell, the user decides.
    return stored.stamped ? Belongs::unknown : Belongs::no;
}

// Hands the encoder the plan's pairs straight from the plan, without a copy of all the paths.
bool encode_plan(const PreviewPlan& plan, std::int32_t original_count, const PieceWriter& write) {
    PlannedPairs pairs(plan);
    NativeString old_path, new_path;
    const PairAt pair_at = [&](std::size_t i) {
        pairs.at(i, old_path, new_path);
        return std::pair<NativeView, NativeView>(old_path, new_path);
    };
    return encode_undo_record_to(pairs.size(), pair_at, plan.folder_path, original_count, write);
}

// Leaves the journal holding its record alone, as the undo record file holds it.
bool cut_to_record(const std::string& journal_path) {
    std::string error;
    const auto file = DataFileStream::open(journal_path, UINT64_MAX, error);
    if (!file) return false;
    const std::size_t trailer = stored_folder(*file).trailer;
    if (trailer == 0) return true;
    return cut_data_file(journal_path, file->size() - trailer);
}

// A rename by link and unlink cut off between the two: both names are the
// same file. Finishing it leaves the file with its new name only.
bool finish_linked_rename(const PathPairs::Path& old_path, const PathPairs::Path& new_path) {
    const NativeString old_name = old_path.joined(), new_name = new_path.joined();
    const auto old_file = identity_of(old_name, false);
    if (!old_file || old_file != identity_of(new_name, false)) return false;
    std::error_code ec;
    return std::filesystem::remove(system_form(old_name), ec);
}

struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<std::uint64_t>()(id.volume * 31 + id.index_high * 17 + id.index_low);
    }
};

NativeString folded(NativeView text) {
    NativeString out(text);
    for (NativeChar& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<NativeChar>(c - 'A' + 'a');
    return out;
}

// The names that later steps took. Where the file system ignores case, a name
// taken may come back in another case (trip_a.jpg is then Trip_a.jpg): the
// same file by its identity where the file system keeps one, and otherwise
// (exFAT through FUSE numbers a file afresh at each lookup) a name that the
// folder does not list as it is spelt.
class TakenNames {
public:
    void add(const PathPairs::Path& to) {
        paths_.insert(to);
        if (others_) others_->add(to);
    }
    bool contains(const PathPairs::Path& path) {
        if (paths_.contains(path)) return true;
        if (paths_.empty()) return false;
        if (!others_) {  // only asked for where a name is taken twice, so rarely built
            others_.emplace();
            for (const PathPairs::Path& to : paths_) others_->add(to);
        }
        if (const auto id = identity_of(path.joined(), false); id && others_->ids.contains(*id)) return true;
        return others_->case_folded.contains(folded(path.joined())) && !listed_as_spelt(path);
    }

private:
    // The same names by the file behind them and regardless of case.
    struct OtherSpellings {
        std::unordered_set<FileIdentity, IdentityHash> ids;
        std::unordered_set<NativeString> case_folded;
        void add(const PathPairs::Path& to) {
            if (const auto id = identity_of(to.joined(), false)) ids.insert(*id);
            case_folded.insert(folded(to.joined()));
        }
    };

    bool listed_as_spelt(const PathPairs::Path& path) {
        const NativeString folder(path.folder);
        auto listed = listings_.find(folder);
        if (listed == listings_.end()) {
            listed = listings_.emplace(folder, std::unordered_set<NativeString>()).first;
            std::error_code ec;
            const std::filesystem::path where =
                system_form(folder.empty() ? NativeString(1, NativeChar('.')) : folder);
            for (auto it = std::filesystem::directory_iterator(where, ec);
                 !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
                listed->second.insert(it->path().filename().native());
            if (ec) return true;  // cannot tell: take the name as spelt
        }
        return listed->second.contains(NativeString(path.name));
    }

    std::unordered_set<PathPairs::Path, PathHash> paths_;
    std::optional<OtherSpellings> others_;
    std::unordered_map<NativeString, std::unordered_set<NativeString>> listings_;
};

// Which pairs were carried out, deciding from the step taken last: the batch
// renamed from the first pair to the last, the undo from the last to the first.
// Only the rename that took the link way last may be cut between its two
// steps; a journal that does not say (an older one), and an undo, let any be.
// Nothing when a progress stopped it.
std::optional<std::vector<bool>> done_pairs(const PathPairs& planned, bool backwards,
                                            std::optional<std::uint64_t> linked = std::nullopt,
                                            Progress* progress = nullptr) {
    const std::size_t n = planned.size();
    std::vector<bool> done(n, false);
    TakenNames taken;
    ProgressTicker ticker(progress, n);
    for (std::size_t step = 0; step < n; ++step) {
        if (ticker.stop_before(step)) return std::nullopt;
        const std::size_t i = backwards ? step : n - 1 - step;
        const PathPairs::Path from = backwards ? planned.new_path(i) : planned.old_path(i);
        const PathPairs::Path to = backwards ? planned.old_path(i) : planned.new_path(i);
        if (!entry_at(to)) continue;
        const bool may_be_cut = !linked || *linked == i;
        if (entry_at(from) && !taken.contains(from) && !(may_be_cut && finish_linked_rename(from, to)))
            continue;
        done[i] = true;
        taken.add(to);
    }
    ticker.finish(n);
    return done;
}

UndoRecord pairs_where(const UndoRecord& record, const std::vector<bool>& done, bool wanted) {
    UndoRecord result{{}, record.folder, record.original_count};
    const PathPairs& pairs = record.operations;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (done[i] == wanted) result.operations.push_back(pairs.old_path(i), pairs.new_path(i));
    return result;
}

UndoLoad read_journal(const std::string& journal_path, std::uint64_t limit, StoredFolder& batch_folder) {
    return load_undo_record_part(journal_path, limit, [&](const DataFileStream& file) {
        batch_folder = stored_folder(file);
        return file.size() - batch_folder.trailer;
    });
}

}  // namespace

Saved write_batch_journal(const std::string& journal_path, const PreviewPlan& plan,
                          std::int32_t original_count) {
    const std::optional<FileIdentity> folder = identity_of(plan.folder_path);
    // The stamps of the first files and the last, taken before any of them is renamed.
    std::vector<std::pair<std::size_t, FileStamp>> stamps;
    PlannedPairs pairs(plan);
    NativeString old_path, new_path;
    const auto stamp_from = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first, taken = 0; i < end && taken < kEachEnd; ++i) {
            pairs.at(i, old_path, new_path);
            if (const auto stamp = stamp_of(old_path)) {
                stamps.push_back({i, *stamp});
                ++taken;
            }
        }
    };
    stamp_from(0, pairs.size());
    const std::size_t after_first = stamps.empty() ? 0 : stamps.back().first + 1;
    stamp_from(std::max(after_first, pairs.size() - std::min(pairs.size(), kEachEnd)), pairs.size());
    const std::optional<std::string> serial = folder ? volume_serial_of(plan.folder_path) : std::nullopt;
    return replace_file_with(journal_path, [&](const PieceWriter& write) {
        return encode_plan(plan, original_count, write) &&
               (!folder || write(folder_trailer(*folder, serial, stamps)));
    });
}

std::optional<std::uint64_t> oversized_journal(const PreviewPlan& plan, std::int32_t original_count,
                                               std::uint64_t limit) {
    // A bound from the lengths alone: a unit of a name takes at most three bytes
    // stored, each text and pair a few opcodes, each frame nine bytes.
    const std::uint64_t folder = plan.folder_path.size() + 1,
                        renamed = plan.prefix.size() + plan.connector.size();
    std::uint64_t bound = 3 * folder + 256;
    for (const NativeView name : plan.files) bound += 3 * (2 * (folder + name.size()) + renamed) + 24;
    bound += bound / 65536 * 9 + 9;
    if (bound <= limit) return std::nullopt;
    std::uint64_t size = 0;
    encode_plan(plan, original_count, [&size](std::string_view piece) {
        size += piece.size();
        return true;
    });
    if (size <= limit) return std::nullopt;
    return size;
}

std::string size_text(std::uint64_t bytes) {
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    if (value < 1000) return std::to_string(bytes) + " B";
    int unit = -1;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

bool finish_batch_journal(const std::string& journal_path, const std::string& undo_path,
                          const UndoRecord& record, bool record_is_the_journal) {
    // The journal's record becomes the undo record once what follows it is cut off.
    if (record_is_the_journal && cut_to_record(journal_path) && move_over(journal_path, undo_path))
        return true;
    // The record reaches the disk before the journal goes. A record that could
    // not be stored leaves the journal, from which the next start recovers it.
    if (!save_undo_record(undo_path, record)) return false;
    remove_data_file(journal_path);
    return true;
}

void LinkWayMark::operator()(std::size_t index) {
    if (!opened_ && index == kNoLinkWay) return;  // no link made yet: nothing to undo in the mark
    if (!opened_) {
        opened_ = true;
        std::string error;
        if (const auto journal = DataFileStream::open(path_, UINT64_MAX, error)) {
            const StoredFolder stored = stored_folder(*journal);
            if (stored.stamped) slot_ = journal->size() - stored.trailer + FileIdentity::kBytes;
        }
        if (slot_ != 0) file_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
    }
    if (slot_ == 0) return;
    std::string bytes;
    put_number(bytes, index == kNoLinkWay ? kNoLink : index, kLinkSlot);
    file_.seekp(static_cast<std::streamoff>(slot_));
    file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file_.flush();
}

std::optional<UndoRecord> carried_out(const UndoRecord& journal, std::optional<std::uint64_t> linked) {
    const std::vector<bool> done = *done_pairs(journal.operations, false, linked);
    if (std::find(done.begin(), done.end(), true) == done.end()) return std::nullopt;
    return pairs_where(journal, done, true);
}

std::optional<UndoRecord> left_to_undo(const UndoRecord& record, Progress* progress) {
    if (!holds_a_name(record.operations)) return std::nullopt;
    const auto given_back = done_pairs(record.operations, true, std::nullopt, progress);
    if (!given_back) return std::nullopt;
    UndoRecord left = pairs_where(record, *given_back, false);
    // As after a cancelled undo: the question counts what is left.
    if (left.original_count)
        left.original_count =
            static_cast<std::int32_t>(std::min<std::size_t>(left.operations.size(), INT32_MAX));
    return left;
}

UndoLoad read_batch_journal(const std::string& journal_path, std::uint64_t limit) {
    StoredFolder batch_folder;
    return read_journal(journal_path, limit, batch_folder);
}

JournalRecovery recover_journal(const std::string& journal_path, std::uint64_t limit,
                                const FolderQuestion& is_the_batchs, const StartProgress& start_progress) {
    JournalRecovery found;
    StoredFolder batch_folder;
    UndoLoad journal = read_journal(journal_path, limit, batch_folder);
    if (journal.error) {
        found.error = *journal.error;
        found.kind = journal.fault == UndoLoad::Fault::damaged ? JournalRecovery::Kind::damaged
                                                               : JournalRecovery::Kind::unreadable;
        return found;
    }
    found.folder = journal.record->folder;
    found.planned = journal.record->operations.size();
    // A plan without names renamed nothing, wherever its folder is.
    if (found.planned == 0) {
        found.kind = JournalRecovery::Kind::nothing_done;
        return found;
    }
    // Missing and unsearchable look alike to the test of every pair: nothing
    // renamed. The files may come back with the drive, so ask the folder itself.
    std::error_code ec;
    if (holds_nul(found.folder) || !std::filesystem::is_directory(searchable_form(found.folder), ec)) {
        found.kind = JournalRecovery::Kind::unreachable;
        return found;
    }
    // There, but another one now: no name of the batch in it, other files under its names, another drive.
    const Belongs belongs = holds_a_name(journal.record->operations)
                                ? folder_is_the_batchs(*journal.record, batch_folder)
                                : Belongs::no;
    if (belongs == Belongs::no ||
        (belongs == Belongs::unknown && !(is_the_batchs && is_the_batchs(found.folder, found.planned)))) {
        found.kind = JournalRecovery::Kind::another_folder;
        return found;
    }
    // A long journal on a slow drive takes a while: it is watched, and may be stopped until the next start.
    const std::unique_ptr<Progress> progress = start_progress ? start_progress(found.planned) : nullptr;
    const auto done = done_pairs(journal.record->operations, false, batch_folder.linked, progress.get());
    if (!done) {
        found.kind = JournalRecovery::Kind::stopped;
        return found;
    }
    if (std::find(done->begin(), done->end(), true) != done->end())
        found.record = pairs_where(*journal.record, *done, true);
    // Nothing renamed here proves nothing where this may be a copy of the batch's folder.
    found.kind = found.record                 ? JournalRecovery::Kind::recovered
                 : belongs == Belongs::likely ? JournalRecovery::Kind::not_proven
                                              : JournalRecovery::Kind::nothing_done;
    return found;
}

}  // namespace kestova
