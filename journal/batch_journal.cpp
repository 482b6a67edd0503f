#include "journal/batch_journal.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "journal/folder_identity.hpp"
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

// Leaves the journal holding its record alone, as the undo record file holds
// it; what it cut off goes to `cut`, so it can be put back.
bool cut_to_record(const std::string& journal_path, std::string& cut) {
    std::string error;
    const auto file = DataFileStream::open(journal_path, UINT64_MAX, error);
    if (!file) return false;
    std::size_t trailer = 0;
    try {
        trailer = read_journal_trailer(*file).bytes;
    } catch (const ReadFailure&) {
        return false;
    }
    if (trailer == 0) return true;
    cut.assign(trailer, '\0');
    if (!file->read_all_at(file->size() - trailer, cut.data(), trailer, error)) return false;
    return cut_data_file(journal_path, file->size() - trailer);
}

// The two files hold the same bytes.
bool same_bytes(const NativeString& a, const NativeString& b) {
    std::ifstream first(std::filesystem::path(system_form(a)), std::ios::binary),
        second(std::filesystem::path(system_form(b)), std::ios::binary);
    std::vector<char> one(1 << 16), other(1 << 16);
    while (first && second) {
        first.read(one.data(), static_cast<std::streamsize>(one.size()));
        second.read(other.data(), static_cast<std::streamsize>(other.size()));
        if (first.gcount() != second.gcount() ||
            !std::equal(one.begin(), one.begin() + first.gcount(), other.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

// Two names of one file: the same identity, or where the drive numbers each
// name afresh (sshfs gives a file's two links two numbers), the same size,
// times and bytes.
bool one_file(const NativeString& a, const NativeString& b) {
    const auto first = identity_of(a, false);
    if (!first) return false;
    if (first == identity_of(b, false)) return true;
    if (!numbers_names_afresh(a)) return false;
    const auto stamp = stamp_of(a);
    return stamp && stamp == stamp_of(b) && same_bytes(a, b);
}

// A rename by link and unlink cut off between the two: both names are the
// same file. Finishing it leaves the file with its new name only.
bool finish_linked_rename(const PathPairs::Path& old_path, const PathPairs::Path& new_path) {
    const NativeString old_name = old_path.joined(), new_name = new_path.joined();
    if (!one_file(old_name, new_name)) return false;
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

UndoLoad read_journal(const std::string& journal_path, std::uint64_t limit, JournalTrailer& batch_folder) {
    UndoLoad loaded = load_undo_record_part(journal_path, limit, [&](const DataFileStream& file) {
        batch_folder = read_journal_trailer(file);
        return file.size() - batch_folder.bytes;
    });
    if (loaded.record) name_stamps(batch_folder.identity, loaded.record->operations);
    return loaded;
}

}  // namespace

Saved write_batch_journal(const std::string& journal_path, const PreviewPlan& plan,
                          std::int32_t original_count, const std::optional<FolderIdentity>& given) {
    // Taken before any of the plan's files is renamed.
    const FolderIdentity identity = given ? *given : identity_of_plan(plan);
    return replace_file_with(journal_path, [&](const PieceWriter& write) {
        return encode_plan(plan, original_count, write) &&
               (!identity.numbers || write(journal_trailer(identity)));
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
    const std::uint64_t size = plan_record_bytes(plan, original_count);
    if (size <= limit) return std::nullopt;
    return size;
}

std::uint64_t plan_record_bytes(const PreviewPlan& plan, std::int32_t original_count) {
    std::uint64_t size = 0;
    encode_plan(plan, original_count, [&size](std::string_view piece) {
        size += piece.size();
        return true;
    });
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
                          const UndoRecord& record, bool record_is_the_journal, std::error_code* why) {
    // The journal's record becomes the undo record once what follows it is cut off.
    std::string cut;
    if (record_is_the_journal && cut_to_record(journal_path, cut)) {
        if (move_over(journal_path, undo_path)) return true;
        // Not moved: the journal tells its folder again to the next start.
        if (!cut.empty()) append_data_file(journal_path, cut, Flush::to_disk);
    }
    // The record reaches the disk before the journal goes. A record that could
    // not be stored leaves the journal, from which the next start recovers it.
    if (!save_undo_record(undo_path, record, OnFailure::remove_old, why)) return false;
    remove_data_file(journal_path);
    return true;
}

void LinkWayMark::operator()(std::size_t index) {
    if (!opened_ && index == kNoLinkWay) return;  // no link made yet: nothing to undo in the mark
    if (!opened_) {
        opened_ = true;
        std::string error;
        try {
            if (const auto journal = DataFileStream::open(path_, UINT64_MAX, error))
                slot_ = read_journal_trailer(*journal).link_slot;
        } catch (const ReadFailure&) {
            slot_ = 0;  // no slot to write: older journals had none either
        }
        if (slot_ != 0) file_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
    }
    if (slot_ == 0) return;
    const std::string bytes = link_slot_bytes(index == kNoLinkWay ? std::nullopt : std::optional(index));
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
    JournalTrailer batch_folder;
    return read_journal(journal_path, limit, batch_folder);
}

JournalRecovery recover_journal(const std::string& journal_path, std::uint64_t limit,
                                const FolderQuestion& is_the_batchs, const StartProgress& start_progress) {
    JournalRecovery found;
    JournalTrailer batch_folder;
    UndoLoad journal = read_journal(journal_path, limit, batch_folder);
    if (journal.error) {
        found.error = *journal.error;
        found.kind = journal.fault == UndoLoad::Fault::damaged ? JournalRecovery::Kind::damaged
                                                               : JournalRecovery::Kind::unreadable;
        return found;
    }
    found.folder = journal.record->folder;
    found.planned = journal.record->operations.size();
    found.identity = batch_folder.identity;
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
                                ? judge_folder(found.folder, batch_folder.identity).belongs
                                : Belongs::no;
    if (belongs == Belongs::no ||
        (belongs == Belongs::unknown &&
         !(is_the_batchs && is_the_batchs(found.folder, found.planned, FolderDoubt::other_numbers)))) {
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
    const auto last = std::find(done->rbegin(), done->rend(), true);
    // A copy of a cut card holds its renames too: where nothing proves this the
    // card, the user decides before its files are taken for the batch's.
    if (last != done->rend() && belongs == Belongs::likely &&
        !(is_the_batchs && is_the_batchs(found.folder, found.planned, FolderDoubt::may_be_a_copy))) {
        found.kind = JournalRecovery::Kind::another_folder;
        return found;
    }
    if (last != done->rend()) {
        found.record = pairs_where(*journal.record, *done, true);
        // Cut off: its count is the files it reached, renamed or failed, not its whole plan.
        const auto reached = static_cast<std::size_t>(done->rend() - last);
        if (found.record->original_count && reached < done->size())
            found.record->original_count = static_cast<std::int32_t>(
                std::min<std::size_t>(reached, static_cast<std::size_t>(*found.record->original_count)));
    }
    // Nothing renamed here proves nothing where this may be a copy of the batch's folder.
    found.kind = found.record                 ? JournalRecovery::Kind::recovered
                 : belongs == Belongs::likely ? JournalRecovery::Kind::not_proven
                                              : JournalRecovery::Kind::nothing_done;
    return found;
}

}  // namespace kestova
