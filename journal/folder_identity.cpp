#include "journal/folder_identity.hpp"

#include <algorithm>
#include <climits>

#include "state/undo_codec.hpp"

namespace kestova {

namespace {

// After the record, a journal tells which folder its batch ran in: the
// folder's identity, the rename that took the link way last, the drive's
// serial, the stamps of the plan's first and last files, then a mark.
// Journals of earlier versions hold the identity alone, or four stamps of size
// and time without the serial.
constexpr std::string_view kIdentityMark = "KESTOVA-FOLDER-1";
constexpr std::string_view kStampsMark = "KESTOVA-FOLDER-2";
constexpr std::string_view kSerialMark = "KESTOVA-FOLDER-3";
constexpr std::size_t kIdentityTrailer = FileIdentity::kBytes + kIdentityMark.size();
constexpr std::size_t kLinkSlot = 8;  // the pair's index; all ones for none
constexpr std::size_t kOldStamped = 4;
constexpr std::size_t kOldStampBytes = 4 + 8 + 8;  // pair index, size, modified
constexpr std::size_t kOldStampsTrailer =
    FileIdentity::kBytes + kLinkSlot + 1 + kOldStamped * kOldStampBytes + kStampsMark.size();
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

// Takes a number off the front of the bytes.
std::uint64_t take_number(std::string_view& in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= std::uint64_t{static_cast<std::uint8_t>(in[i])} << (8 * i);
    in.remove_prefix(bytes);
    return value;
}

// A drive that cannot serve the bytes now says nothing of what they hold.
std::optional<std::string> read_tail(const DataFileStream& file, std::size_t size) {
    if (file.size() < size) return std::nullopt;
    std::string tail(size, '\0');
    std::string error;
    if (!file.read_all_at(file.size() - size, tail.data(), size, error)) throw ReadFailure{error};
    return tail;
}

constexpr std::int64_t kFatResolution = 2'000'000'000;  // FAT keeps times to two seconds
constexpr std::int64_t kQuarterHour = 15LL * 60 * 1'000'000'000;

bool near(std::int64_t a, std::int64_t b, std::int64_t resolution = kFatResolution) {
    return a - b <= resolution && b - a <= resolution;
}

// How far a found time lies from the stored one in whole quarter hours, as
// FAT's local times read in another time zone (zones lie up to 26 hours
// apart, UTC+14 to UTC-12, so up to 26 hours either way); nothing when it is
// no such shift.
std::optional<std::int64_t> zone_shift(std::int64_t found, std::int64_t stored) {
    const std::int64_t difference = found - stored;
    const std::int64_t quarters =
        (difference + (difference >= 0 ? kQuarterHour / 2 : -kQuarterHour / 2)) / kQuarterHour;
    constexpr std::int64_t kMostQuarters = 26 * 4;
    if (quarters < -kMostQuarters || quarters > kMostQuarters || !near(difference, quarters * kQuarterHour))
        return std::nullopt;
    return quarters;
}

}  // namespace

FolderIdentity identity_of_plan(const PreviewPlan& plan) {
    FolderIdentity identity;
    identity.numbers = identity_of(plan.folder_path);
    if (!identity.numbers) return identity;
    identity.stamped = true;
    identity.serial = volume_serial_of(plan.folder_path);
    PlannedPairs pairs(plan);
    const auto stamp_from = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first, taken = 0; i < end && taken < kEachEnd; ++i) {
            FolderIdentity::Stamped stamped;
            stamped.index = i;
            pairs.at(i, stamped.old_path, stamped.new_path);
            if (const auto stamp = stamp_of(stamped.old_path)) {
                stamped.stamp = *stamp;
                identity.stamps.push_back(std::move(stamped));
                ++taken;
            }
        }
    };
    stamp_from(0, pairs.size());
    const std::size_t after_first = identity.stamps.empty() ? 0 : identity.stamps.back().index + 1;
    stamp_from(std::max(after_first, pairs.size() - std::min(pairs.size(), kEachEnd)), pairs.size());
    return identity;
}

Judgement judge_folder(const NativeString& folder, const FolderIdentity& identity) {
    Judgement judged;
    bool matched = false, proven = false;
    if (identity.stamped) {
        bool other_files = false, copied = false;
        std::optional<std::int64_t> shift;
        // A copy made within FAT's two seconds is still born apart on a drive that keeps finer times.
        const std::int64_t resolution = birth_time_resolution(folder);
        for (const FolderIdentity::Stamped& stamped : identity.stamps) {
            if (stamped.old_path.empty()) continue;  // a journal's pair beyond its plan
            const FileStamp& stamp = stamped.stamp;
            const auto old_stamp = stamp_of(stamped.old_path);
            const auto new_stamp = stamp_of(stamped.new_path);
            std::optional<FileStamp> found;
            if (old_stamp && old_stamp->size == stamp.size) {
                const auto quarters = zone_shift(old_stamp->modified, stamp.modified);
                if (quarters && (!shift || shift == quarters)) {
                    shift = quarters;
                    found = old_stamp;
                }
            }
            if (!found && new_stamp && new_stamp->size == stamp.size) {
                found = new_stamp;
                if (!zone_shift(new_stamp->modified, stamp.modified)) judged.times_differ = true;
            }
            if (!found) {
                other_files = other_files || old_stamp || new_stamp;
                continue;
            }
            matched = true;
            // A copy keeps sizes and times but is born anew. (File numbers tell
            // nothing: FAT's and FUSE drivers' come from a file's place or turn.)
            // FAT's birth times are local too: read in the zone its other times were.
            if (stamp.born != 0 && found->born != 0) {
                const std::int64_t zone = shift.value_or(0) * kQuarterHour;
                const bool born_here = near(stamp.born, found->born, resolution) ||
                                       near(stamp.born, found->born - zone, resolution);
                (born_here ? proven : copied) = true;
            }
        }
        // Other files under the batch's names: another card, whatever else agrees.
        if (other_files || copied) {
            judged.belongs = Belongs::no;
            return judged;
        }
    }
    bool same_drive = false;
    if (identity.serial) {
        // Formatted at another moment: another card. (Two formatted in the same second may share one.)
        const auto serial = volume_serial_of(folder);
        if (serial && !same_volume_serial(*serial, *identity.serial)) {
            judged.belongs = Belongs::no;
            return judged;
        }
        same_drive = serial.has_value();
        if (same_drive && matched) proven = true;
    }
    if (proven)
        judged.belongs = Belongs::yes;
    else if (matched)
        judged.belongs = Belongs::likely;
    else if (!identity.numbers || identity_of(folder) == identity.numbers)
        // The same folder of the same file system: no copy has both.
        judged.belongs = identity.stamped && !same_drive ? Belongs::likely : Belongs::yes;
    else  // its numbers change when a drive comes back; with no stamp to tell, the user decides
        judged.belongs = identity.stamped ? Belongs::unknown : Belongs::no;
    return judged;
}

std::string journal_trailer(const FolderIdentity& identity) {
    std::string out = identity.numbers.value_or(FileIdentity{}).bytes();
    put_number(out, kNoLink, kLinkSlot);
    const std::string known = identity.serial.value_or("").substr(0, kSerialBytes - 1);
    out.push_back(static_cast<char>(known.size()));
    out.append(known).append(kSerialBytes - 1 - known.size(), '\0');
    const std::size_t count = std::min(identity.stamps.size(), kStamped);
    out.push_back(static_cast<char>(count));
    for (std::size_t k = 0; k < kStamped; ++k) {
        const FolderIdentity::Stamped none;
        const FolderIdentity::Stamped& stamped = k < count ? identity.stamps[k] : none;
        put_number(out, stamped.index, 4);
        put_number(out, stamped.stamp.size, 8);
        put_number(out, static_cast<std::uint64_t>(stamped.stamp.modified), 8);
        put_number(out, static_cast<std::uint64_t>(stamped.stamp.born), 8);
    }
    return out.append(kSerialMark);
}

JournalTrailer read_journal_trailer(const DataFileStream& file) {
    JournalTrailer stored;
    FolderIdentity& identity = stored.identity;
    const auto stamps_from = [&](std::string_view in, std::size_t trailer, bool with_serial) {
        stored.bytes = trailer;
        stored.link_slot = file.size() - trailer + FileIdentity::kBytes;
        identity.stamped = true;
        identity.numbers = FileIdentity::from_bytes(in.substr(0, FileIdentity::kBytes));
        in.remove_prefix(FileIdentity::kBytes);
        stored.linked = take_number(in, kLinkSlot);  // all ones: no rename took the link way
        if (with_serial) {
            const std::size_t length =
                std::min<std::size_t>(static_cast<std::uint8_t>(in[0]), kSerialBytes - 1);
            if (length > 0) identity.serial = std::string(in.substr(1, length));
            in.remove_prefix(kSerialBytes);
        }
        const std::size_t most = with_serial ? kStamped : kOldStamped;
        const std::size_t count = std::min<std::size_t>(static_cast<std::uint8_t>(in[0]), most);
        in.remove_prefix(1);
        for (std::size_t k = 0; k < count; ++k) {
            FolderIdentity::Stamped stamped;
            stamped.index = take_number(in, 4);
            stamped.stamp.size = take_number(in, 8);
            stamped.stamp.modified = static_cast<std::int64_t>(take_number(in, 8));
            if (with_serial) stamped.stamp.born = static_cast<std::int64_t>(take_number(in, 8));
            identity.stamps.push_back(std::move(stamped));
        }
    };
    if (const auto tail = read_tail(file, kSerialTrailer); tail && tail->ends_with(kSerialMark)) {
        stamps_from(*tail, kSerialTrailer, true);
    } else if (const auto old = read_tail(file, kOldStampsTrailer); old && old->ends_with(kStampsMark)) {
        stamps_from(*old, kOldStampsTrailer, false);
    } else if (const auto oldest = read_tail(file, kIdentityTrailer);
               oldest && oldest->ends_with(kIdentityMark)) {
        stored.bytes = kIdentityTrailer;
        identity.numbers =
            FileIdentity::from_bytes(std::string_view(*oldest).substr(0, FileIdentity::kBytes));
    }
    return stored;
}

void name_stamps(FolderIdentity& identity, const PathPairs& pairs) {
    for (FolderIdentity::Stamped& stamped : identity.stamps) {
        if (stamped.index >= pairs.size()) continue;
        stamped.old_path = pairs.old_path(stamped.index).joined();
        stamped.new_path = pairs.new_path(stamped.index).joined();
    }
}

std::string link_slot_bytes(std::optional<std::size_t> index) {
    std::string bytes;
    put_number(bytes, index ? *index : kNoLink, kLinkSlot);
    return bytes;
}

}  // namespace kestova
