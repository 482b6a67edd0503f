#include "journal/undo_history.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "journal/batch_journal.hpp"
#include "names/stored_text.hpp"
#include "names/utf8.hpp"
#include "state/file_io.hpp"
#include "state/undo_codec.hpp"

namespace kestova {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// After an older record: its line of the index, the line's length, a mark.
constexpr std::string_view kEntryMark = "KESTOVA-ENTRY-1";
constexpr std::size_t kLengthBytes = 8;
constexpr std::uint64_t kLongestLine = 1 << 20;

// Data file paths are UTF-8 on Windows, bytes elsewhere.
fs::path fs_path(const std::string& path) {
#ifdef _WIN32
    return fs::u8path(path);
#else
    return fs::path(path);
#endif
}

std::uint64_t size_of(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(fs_path(path), ec);
    return ec ? 0 : size;
}

std::string hex_of(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex.push_back(kDigits[static_cast<std::uint8_t>(c) >> 4]);
        hex.push_back(kDigits[static_cast<std::uint8_t>(c) & 15]);
    }
    return hex;
}

std::string bytes_of(const std::string& hex) {
    std::string bytes;
    if (hex.size() % 2 != 0) throw std::runtime_error("hex of an odd length");
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A name as the index keeps it: a string where it is valid UTF-8 (nearly
// always), otherwise its stored form's bytes in hex, so every name comes back exact.
Json name_json(NativeView name) {
    std::string scratch;
    const std::string_view stored = stored_view(name, scratch);
    if (is_strict_utf8(stored)) return std::string(stored);
    return Json{{"hex", hex_of(std::string(stored))}};
}

NativeString name_from(const Json& value) {
    const std::string stored =
        value.is_string() ? value.get<std::string>() : bytes_of(value.at("hex").get<std::string>());
    NativeString scratch;
    NativeView name;
    if (!native_view(stored, scratch, name)) throw std::runtime_error("a name that is not stored text");
    return NativeString(name);
}

constexpr std::pair<EntryState, const char*> kStates[] = {
    {EntryState::undoable, "undoable"}, {EntryState::partly_undone, "partly_undone"},
    {EntryState::undone, "undone"},     {EntryState::damaged, "damaged"},
    {EntryState::waiting, "waiting"},
};

const char* state_key(EntryState state) {
    for (const auto& [value, key] : kStates)
        if (value == state) return key;
    return "damaged";
}

EntryState state_from(const std::string& key) {
    for (const auto& [value, known] : kStates)
        if (key == known) return value;
    throw std::runtime_error("unknown state " + key);
}

Json identity_json(const FolderIdentity& identity) {
    Json out = Json::object();
    if (identity.numbers) out["numbers"] = hex_of(identity.numbers->bytes());
    if (identity.serial) out["serial"] = hex_of(*identity.serial);
    out["stamped"] = identity.stamped;
    Json stamps = Json::array();
    for (const FolderIdentity::Stamped& s : identity.stamps) {
        if (s.old_path.empty()) continue;
        stamps.push_back({{"index", s.index},
                          {"old", name_json(s.old_path)},
                          {"new", name_json(s.new_path)},
                          {"size", s.stamp.size},
                          {"modified", s.stamp.modified},
                          {"born", s.stamp.born}});
    }
    out["stamps"] = stamps;
    return out;
}

FolderIdentity identity_from(const Json& in) {
    FolderIdentity identity;
    if (in.contains("numbers")) {
        const std::string bytes = bytes_of(in.at("numbers").get<std::string>());
        if (bytes.size() != FileIdentity::kBytes) throw std::runtime_error("folder numbers of a wrong size");
        identity.numbers = FileIdentity::from_bytes(bytes);
    }
    if (in.contains("serial")) identity.serial = bytes_of(in.at("serial").get<std::string>());
    identity.stamped = in.at("stamped").get<bool>();
    for (const Json& s : in.at("stamps")) {
        FolderIdentity::Stamped stamped;
        stamped.index = s.at("index").get<std::size_t>();
        stamped.old_path = name_from(s.at("old"));
        stamped.new_path = name_from(s.at("new"));
        stamped.stamp.size = s.at("size").get<std::uint64_t>();
        stamped.stamp.modified = s.at("modified").get<std::int64_t>();
        stamped.stamp.born = s.at("born").get<std::int64_t>();
        identity.stamps.push_back(std::move(stamped));
    }
    return identity;
}

Json entry_json(const HistoryEntry& e) {
    Json out{{"id", e.id},
             {"time", e.time},
             {"folder", name_json(e.folder)},
             {"prefix", name_json(e.prefix)},
             {"connector", name_json(e.connector)},
             {"planned", e.planned},
             {"renamed", e.renamed},
             {"left", e.left},
             {"given_back", e.given_back},
             {"state", state_key(e.state)},
             {"record_bytes", e.record_bytes}};
    if (e.identity) out["identity"] = identity_json(*e.identity);
    if (e.finishing) out["finishing"] = true;
    if (e.cut_off) out["cut_off"] = true;
    return out;
}

HistoryEntry entry_from(const Json& in) {
    HistoryEntry e;
    e.id = in.at("id").get<std::uint64_t>();
    e.time = in.at("time").get<std::int64_t>();
    e.folder = name_from(in.at("folder"));
    e.prefix = name_from(in.at("prefix"));
    e.connector = name_from(in.at("connector"));
    e.planned = in.at("planned").get<std::uint64_t>();
    e.renamed = in.at("renamed").get<std::uint64_t>();
    e.left = in.at("left").get<std::uint64_t>();
    e.given_back = in.at("given_back").get<std::uint64_t>();
    e.state = state_from(in.at("state").get<std::string>());
    e.record_bytes = in.at("record_bytes").get<std::uint64_t>();
    if (in.contains("identity")) e.identity = identity_from(in.at("identity"));
    e.finishing = in.value("finishing", false);
    e.cut_off = in.value("cut_off", false);
    return e;
}

std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// What follows an older record in its file.
std::string entry_tail(const HistoryEntry& entry) {
    std::string tail = dump(entry_json(entry));
    const std::uint64_t length = tail.size();
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        tail.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return tail.append(kEntryMark);
}

struct Tail {
    HistoryEntry entry;
    std::uint64_t bytes = 0;  // the whole tail's
};

// The entry line at the file's end, if it has a whole one.
std::optional<Tail> read_tail(const std::string& path) {
    std::string error;
    const auto file = DataFileStream::open(path, UINT64_MAX, error);
    const std::size_t end_bytes = kLengthBytes + kEntryMark.size();
    if (!file || file->size() < end_bytes) return std::nullopt;
    std::string end(end_bytes, '\0');
    if (file->read_at(file->size() - end_bytes, end.data(), end_bytes, error) !=
            static_cast<std::int64_t>(end_bytes) ||
        !end.ends_with(kEntryMark))
        return std::nullopt;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        length |= std::uint64_t{static_cast<std::uint8_t>(end[i])} << (8 * i);
    if (length > kLongestLine || length + end_bytes > file->size()) return std::nullopt;
    std::string line(length, '\0');
    if (file->read_at(file->size() - end_bytes - length, line.data(), length, error) !=
        static_cast<std::int64_t>(length))
        return std::nullopt;
    try {
        Tail tail{entry_from(Json::parse(line)), length + end_bytes};
        tail.entry.record_bytes = file->size() - tail.bytes;
        return tail;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A record file that is a link stays one: what moves in and out is the file it names.
std::string through_links(const std::string& path) {
    std::error_code ec;
    fs::path at = fs_path(path);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

}  // namespace

std::int64_t file_changed_at(const std::string& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(fs_path(path), ec);
    if (ec) return 0;
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

std::string state_text(EntryState state) {
    switch (state) {
        case EntryState::undoable:
            return "可撤销";
        case EntryState::partly_undone:
            return "部分撤销";
        case EntryState::undone:
            return "已撤销";
        case EntryState::damaged:
            return "已损坏";
        case EntryState::waiting:
            return "等待文件夹";
    }
    return "";
}

UndoHistory::UndoHistory(std::string record_file, std::string journal_file, std::string folder, StepHook step)
    : record_file_(std::move(record_file)),
      journal_file_(std::move(journal_file)),
      folder_(std::move(folder)),
      step_(std::move(step)) {}

std::string UndoHistory::index_file() const { return folder_ + "/index.json"; }
std::string UndoHistory::entry_file(std::uint64_t id) const {
    return folder_ + "/" + std::to_string(id) + ".pkl";
}
std::string UndoHistory::journal_of(std::uint64_t id) const {
    return folder_ + "/" + std::to_string(id) + ".journal";
}

const HistoryEntry* UndoHistory::find(std::uint64_t id) const {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e.id == id; });
    return it == entries_.end() ? nullptr : &*it;
}

HistoryEntry* UndoHistory::find_mutable(std::uint64_t id) { return const_cast<HistoryEntry*>(find(id)); }

const HistoryEntry* UndoHistory::record_entry() const { return record_ ? find(*record_) : nullptr; }

bool UndoHistory::write_index(Flush flush) {
    std::error_code ec;
    fs::create_directory(fs_path(folder_), ec);
    Json entries = Json::array();
    for (const HistoryEntry& e : entries_) entries.push_back(entry_json(e));
    Json index{{"version", 1}, {"next_id", next_id_}, {"record", nullptr}, {"entries", entries}};
    if (record_) index["record"] = *record_;
    return static_cast<bool>(replace_file(index_file(), dump(index) + "\n", flush));
}

void UndoHistory::rebuild() {
    // The index is gone or damaged: every older record says what it is.
    std::error_code ec;
    for (auto it = fs::directory_iterator(fs_path(folder_), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".pkl") || name.find_first_not_of("0123456789") != name.size() - 4) continue;
        const std::string path = (fs_path(folder_) / it->path().filename()).string();
        if (auto tail = read_tail(path)) {
            entries_.push_back(std::move(tail->entry));
        } else {
            HistoryEntry damaged;
            damaged.id = std::stoull(name.substr(0, name.size() - 4));
            damaged.state = EntryState::damaged;
            damaged.time = file_changed_at(path);
            damaged.record_bytes = size_of(path);
            entries_.push_back(std::move(damaged));
        }
    }
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
}

void UndoHistory::open() {
    entries_.clear();
    record_.reset();
    next_id_ = 1;
    bool changed = false;
    std::string error;
    const auto content =
        nothing_at(index_file()) ? std::nullopt : read_data_file(index_file(), kLongestLine * 128, error);
    try {
        if (!content) throw std::runtime_error("no index");
        const Json index = Json::parse(*content);
        for (const Json& e : index.at("entries")) entries_.push_back(entry_from(e));
        if (!index.at("record").is_null()) record_ = index.at("record").get<std::uint64_t>();
        next_id_ = index.at("next_id").get<std::uint64_t>();
    } catch (const std::exception&) {
        entries_.clear();
        record_.reset();
        rebuild();
        changed = !entries_.empty() || content.has_value();
    }
    // What a save cut off by a crash left beside the index and the entries.
    remove_stale_temp_files(index_file());
    for (const HistoryEntry& e : entries_) remove_stale_temp_files(entry_file(e.id));
    // The record entry moved into the folder before the index said so.
    if (HistoryEntry* r = record_ ? find_mutable(*record_) : nullptr; r && !nothing_at(entry_file(r->id))) {
        if (!read_tail(entry_file(r->id))) {
            cut_data_file(entry_file(r->id), r->record_bytes);
            append_data_file(entry_file(r->id), entry_tail(*r), Flush::to_disk);
        }
        record_.reset();
        changed = true;
    }
    if (HistoryEntry* r = record_ ? find_mutable(*record_) : nullptr;
        r && r->finishing && nothing_at(journal_file_)) {
        // Its journal became the record file.
        r->finishing = false;
        r->record_bytes = size_of(record_file_);
        changed = true;
    }
    if (const HistoryEntry* r = record_entry(); r && !r->finishing && !holds_a_file_at(record_file_)) {
        forget_record();
        changed = true;
    } else if (!r && record_) {
        record_.reset();
        changed = true;
    }
    if (!record_ && holds_a_file_at(record_file_)) {
        changed = true;
        if (auto tail = read_tail(record_file_)) {
            // An older record made the record, cut short of its line later.
            cut_data_file(record_file_, tail->entry.record_bytes);
            if (!find(tail->entry.id)) entries_.push_back(tail->entry);
            record_ = tail->entry.id;
        } else if (const auto moving = std::find_if(entries_.begin(), entries_.end(),
                                                    [this](const HistoryEntry& e) {
                                                        return e.state != EntryState::waiting &&
                                                               nothing_at(entry_file(e.id));
                                                    });
                   moving != entries_.end()) {
            record_ = moving->id;
        } else {
            // An older version's record: the one entry, dated by its file.
            HistoryEntry legacy;
            legacy.id = 0;  // numbered below
            legacy.time = file_changed_at(record_file_);
            legacy.record_bytes = size_of(record_file_);
            legacy.left = 1;  // not known until read: described once the record is loaded
            entries_.push_back(legacy);
            record_ = 0;
        }
    }
    // Entries whose files went (an oldest one dropped before the index said so).
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [this](const HistoryEntry& e) {
        if (record_ && e.id == *record_) return false;
        if (e.state == EntryState::waiting) {
            if (!nothing_at(journal_of(e.id))) return false;
            // Made an entry, its journal not yet moved there.
            return !move_over(journal_file_, journal_of(e.id));
        }
        return nothing_at(entry_file(e.id));
    });
    changed = changed || entries_.size() != before;
    // A kept journal recovered before the index said so, or its journal not yet gone.
    for (HistoryEntry& e : entries_) {
        if (e.state != EntryState::waiting && !nothing_at(journal_of(e.id)))
            remove_data_file(journal_of(e.id));
        if (e.state != EntryState::waiting || nothing_at(entry_file(e.id))) continue;
        if (auto tail = read_tail(entry_file(e.id))) {
            e = tail->entry;
            remove_data_file(journal_of(e.id));
            changed = true;
        }
    }
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const HistoryEntry& e : entries_) next_id_ = std::max(next_id_, e.id + 1);
    if (record_ == 0u) {
        find_mutable(0)->id = next_id_;
        record_ = next_id_++;
        std::rotate(entries_.begin(), entries_.begin() + 1, entries_.end());  // the newest, last
    }
    if (changed) write_index();
}

void UndoHistory::describe_record(const UndoRecord& record) {
    HistoryEntry* r = record_ ? find_mutable(*record_) : nullptr;
    if (!r || r->identity || !r->folder.empty() || r->renamed != 0) return;
    r->folder = record.folder;
    r->renamed = record.operations.size();
    // A record counts as present whatever it holds: one without pairs is undone to nothing.
    r->left = std::max<std::uint64_t>(r->renamed, 1);
    r->planned = record.original_count ? static_cast<std::uint64_t>(*record.original_count) : r->renamed;
    write_index();
}

UndoLoad UndoHistory::load(std::uint64_t id, std::uint64_t limit) const {
    const HistoryEntry* e = find(id);
    if (record_ == id) return load_undo_record(record_file_, limit);
    if (!e) return {};
    return load_undo_record_part(entry_file(id), limit,
                                 [e](const DataFileStream&) { return e->record_bytes; });
}

void UndoHistory::forget_record() {
    if (record_) std::erase_if(entries_, [this](const HistoryEntry& e) { return e.id == *record_; });
    record_.reset();
}

bool UndoHistory::write_entry(const UndoRecord& record, HistoryEntry& entry) const {
    const std::string tail = entry_tail(entry);
    if (!replace_file_with(entry_file(entry.id), [&](const PieceWriter& write) {
            return encode_undo_record_to(record, write) && write(tail);
        }))
        return false;
    entry.record_bytes = size_of(entry_file(entry.id)) - tail.size();
    return true;
}

bool UndoHistory::move_record_out() {
    HistoryEntry* r = record_ ? find_mutable(*record_) : nullptr;
    if (!r) return true;
    // Its size is on the disk before its line may be cut off at it.
    if (const std::uint64_t size = size_of(record_file_); size != r->record_bytes) {
        r->record_bytes = size;
        if (!write_index()) return false;
        step("record size noted");
    }
    std::error_code ec;
    fs::create_directory(fs_path(folder_), ec);
    if (!move_over(through_links(record_file_), entry_file(r->id))) return false;
    step("record moved");
    // Not waited for: a line lost with the power is written again from the index.
    append_data_file(entry_file(r->id), entry_tail(*r), Flush::skip);
    step("record line added");
    record_.reset();
    return true;
}

bool UndoHistory::make_record(HistoryEntry& entry) {
    if (!move_over(entry_file(entry.id), through_links(record_file_))) return false;
    step("entry moved back");
    // The record file holds the record alone, as an older version reads it.
    cut_data_file(record_file_, entry.record_bytes);
    step("entry line cut");
    record_ = entry.id;
    return true;
}

void UndoHistory::settle() {
    HistoryEntry* newest = nullptr;
    for (HistoryEntry& e : entries_)
        if (e.has_pairs_left() && !e.finishing) newest = &e;
    if (newest && record_ == newest->id) return;
    if (!newest && !record_) return;
    if (const HistoryEntry* r = record_entry(); r && r->finishing) return;
    if (!move_record_out()) return;
    if (newest) make_record(*newest);
    write_index();
    step("index written");
}

bool UndoHistory::set_aside_record() {
    if (!move_record_out()) {
        // A folder that takes no change: the record is forgotten here.
        forget_record();
        write_index();
        return false;
    }
    write_index();
    step("index written");
    return true;
}

std::size_t UndoHistory::drop_oldest() {
    std::size_t dropped = 0;
    const auto too_many = [this] {
        std::uint64_t bytes = 0;
        for (const HistoryEntry& e : entries_) bytes += e.record_bytes;
        return entries_.size() > kMostEntries || bytes > kMostBytes;
    };
    while (entries_.size() > 1 && too_many()) {
        // The oldest, but never the newest nor the record.
        const auto oldest = std::find_if(entries_.begin(), entries_.end() - 1,
                                         [this](const HistoryEntry& e) { return record_ != e.id; });
        if (oldest == entries_.end() - 1) break;
        remove_data_file(oldest->state == EntryState::waiting ? journal_of(oldest->id)
                                                              : entry_file(oldest->id));
        step("oldest removed");
        entries_.erase(oldest);
        ++dropped;
    }
    return dropped;
}

std::optional<std::size_t> UndoHistory::add_batch(HistoryEntry entry, const UndoRecord& record,
                                                  bool record_is_the_journal, std::error_code* why) {
    if (!move_record_out() && record_) {
        // A folder that takes no change keeps no history: the record is
        // rewritten in place, replacing the one before, as it always was.
        forget_record();
    }
    entry.id = next_id_++;
    entry.renamed = entry.left = record.operations.size();
    entry.state = EntryState::undoable;
    entry.finishing = true;
    entries_.push_back(entry);
    record_ = entry.id;
    if (write_index()) step("entry added");
    if (!finish_batch_journal(journal_file_, record_file_, record, record_is_the_journal, why))
        return std::nullopt;
    step("record stored");
    HistoryEntry& added = *find_mutable(entry.id);
    added.finishing = false;
    added.record_bytes = size_of(record_file_);
    const std::size_t dropped = drop_oldest();
    // Not waited for: lost with the power, the entry is still finishing, and a
    // start finishes it by the record file (a later batch's journal is not its).
    write_index(dropped > 0 ? Flush::to_disk : Flush::skip);
    step("index written");
    return dropped;
}

std::uint64_t UndoHistory::room_to_add_batch() const {
    // The new entry's line and the moved one's; a line with long paths in hex
    // takes a few KiB.
    constexpr std::uint64_t kLines = 64 * 1024;
    return size_of(index_file()) + kLines;
}

bool UndoHistory::keep_journal(HistoryEntry entry) {
    entry.id = next_id_++;
    entry.state = EntryState::waiting;
    entry.record_bytes = size_of(journal_file_);
    entries_.push_back(entry);
    if (!write_index()) {
        entries_.pop_back();
        return false;
    }
    step("entry added");
    if (!move_over(journal_file_, journal_of(entry.id))) return false;
    step("journal moved");
    return true;
}

void UndoHistory::journal_recovered(std::uint64_t id, const std::optional<UndoRecord>& record) {
    HistoryEntry* e = find_mutable(id);
    if (!e) return;
    if (record) {
        HistoryEntry made = *e;
        made.state = EntryState::undoable;
        made.renamed = made.left = record->operations.size();
        if (!write_entry(*record, made)) return;
        step("entry written");
        *e = made;
    } else {
        entries_.erase(entries_.begin() + (e - entries_.data()));
    }
    write_index();
    step("index written");
    remove_data_file(journal_of(id));
    step("journal removed");
}

std::optional<HistoryEntry> UndoHistory::abandon_finishing(const FolderIdentity& journal) {
    const HistoryEntry* r = record_entry();
    if (!r || !r->finishing) return std::nullopt;
    // Another batch's journal: this entry's own became the record file.
    if (r->identity && *r->identity != journal) {
        find_mutable(r->id)->finishing = false;
        find_mutable(r->id)->record_bytes = size_of(record_file_);
        write_index();
        return std::nullopt;
    }
    HistoryEntry dropped = *r;
    forget_record();
    // A record stored from it before the journal went: the journal makes it again.
    remove_undo_record(record_file_);
    write_index();
    step("entry abandoned");
    return dropped;
}

void UndoHistory::mark_damaged(std::uint64_t id) {
    if (HistoryEntry* e = find_mutable(id)) {
        e->state = EntryState::damaged;
        write_index();
    }
}

bool UndoHistory::mark_undo(std::uint64_t id, const std::string& mark_file) {
    const bool marked = static_cast<bool>(replace_file(mark_file, std::to_string(id)));
    step("undo marked");
    return marked;
}

void UndoHistory::claim_unnamed_mark(const std::string& mark_file) {
    std::string error;
    const auto content = holds_a_file_at(mark_file) ? read_data_file(mark_file, 64, error) : std::nullopt;
    if (content && content->empty() && record_) mark_undo(*record_, mark_file);
}

std::optional<std::uint64_t> UndoHistory::marked(const std::string& mark_file) const {
    std::string error;
    const auto content = read_data_file(mark_file, 64, error);
    if (!content) return std::nullopt;
    if (content->empty()) return record_;
    try {
        return std::stoull(*content);
    } catch (const std::exception&) {
        return record_;
    }
}

namespace {
constexpr std::string_view kEnded = " ended";  // after the id, which a number's parse stops before
}  // namespace

void UndoHistory::mark_ended(const std::string& mark_file) {
    if (!undo_ended(mark_file)) append_data_file(mark_file, kEnded, Flush::to_disk);
}

bool UndoHistory::undo_ended(const std::string& mark_file) const {
    std::string error;
    const auto content = read_data_file(mark_file, 64, error);
    return content && content->find(kEnded) != std::string::npos;
}

bool UndoHistory::clear_all_but_record() {
    settle();
    const std::vector<HistoryEntry> before = entries_;
    std::erase_if(entries_, [this](const HistoryEntry& e) { return record_ != e.id; });
    if (!write_index()) {
        entries_ = before;
        return false;
    }
    step("index written");
    // Every file of the folder an entry no longer names: those of the entries
    // that went, and those a kill left behind at an earlier clear.
    std::vector<std::string> gone;
    std::error_code ec;
    for (auto it = fs::directory_iterator(fs_path(folder_), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto dot = name.find('.');
        if (dot == 0 || dot == std::string::npos || name.find_first_not_of("0123456789") != dot) continue;
        const std::string kind = name.substr(dot);
        if ((kind == ".pkl" || kind == ".journal") &&
            !(record_ && std::to_string(*record_) == name.substr(0, dot)))
            gone.push_back((fs_path(folder_) / it->path().filename()).string());
    }
    for (const std::string& path : gone) remove_data_file(path);
    step("entries removed");
    return true;
}

bool UndoHistory::after_undo(std::uint64_t id, const UndoRecord& left, std::uint64_t given_back,
                             const std::string& mark_file) {
    HistoryEntry* e = find_mutable(id);
    if (!e) {
        remove_data_file(mark_file);
        return true;
    }
    const std::size_t pairs = left.operations.size();
    if (pairs > 0) {
        // Until the shorter record is stored the old one and the mark stay.
        if (record_ == id) {
            if (!save_undo_record(record_file_, left, OnFailure::keep_old)) return false;
            e->record_bytes = size_of(record_file_);
        } else {
            HistoryEntry shorter = *e;
            shorter.left = pairs;
            if (!write_entry(left, shorter)) return false;
            e->record_bytes = shorter.record_bytes;
        }
        step("record shortened");
    }
    e->left = pairs;
    e->given_back += given_back;
    e->state = pairs > 0 ? (e->given_back > 0 || pairs < e->renamed ? EntryState::partly_undone
                                                                    : EntryState::undoable)
                         : (e->given_back >= e->renamed ? EntryState::undone : EntryState::partly_undone);
    write_index();
    step("index written");
    remove_data_file(mark_file);
    step("mark removed");
    settle();
    return true;
}

}  // namespace kestova
