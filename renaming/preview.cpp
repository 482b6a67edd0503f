#include "renaming/preview.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "renaming/name_rules.hpp"
#include "renaming/naming_rule.hpp"

namespace kestova {

namespace {

constexpr std::size_t kShownEntries = 25;
constexpr std::size_t kShownMissing = 5;

// A warning block: its first line, at most five names, the count of the rest,
// then a blank line without style. Nothing when there is nothing to warn of.
// `heading` is the first line whole, where it does not read "警告: 有 {count}{what}".
void append_warning(std::vector<TextSegment>& out, std::size_t count, const std::string& what,
                    const std::function<std::string(std::size_t i)>& line, const std::string& heading = {}) {
    if (count == 0) return;
    out.push_back(
        {heading.empty() ? "警告: 有 " + std::to_string(count) + what : heading, TextStyle::warning});
    for (std::size_t i = 0; i < count && i < kShownMissing; ++i)
        out.push_back({"  - " + line(i) + "\n", TextStyle::warning});
    if (count > kShownMissing)
        out.push_back(
            {"  ... 还有 " + std::to_string(count - kShownMissing) + " 个文件\n", TextStyle::warning});
    out.push_back({"\n", TextStyle::plain});
}

NativeString native_of(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

}  // namespace

bool is_hidden_file(NativeView name, bool marked, bool ignores_case) {
    if (marked || (!name.empty() && name.front() == NativeChar('.'))) return true;
    static const NativeString kSystemsOwn[] = {native_of("Thumbs.db"), native_of("ehthumbs.db"),
                                               native_of("desktop.ini")};
    static const NativeString kFolded[] = {folded_name(kSystemsOwn[0]), folded_name(kSystemsOwn[1]),
                                           folded_name(kSystemsOwn[2])};
    if (name.size() > 16) return false;  // longer than any of them, folded letters and all
    // Only names ending in .db or .ini are folded: a photo's name costs no copy.
    const auto ends_with = [&name](std::string_view ending) {
        if (name.size() < ending.size()) return false;
        for (std::size_t i = 0; i < ending.size(); ++i) {
            const NativeChar c = name[name.size() - ending.size() + i];
            const NativeChar lower = c >= 'A' && c <= 'Z' ? static_cast<NativeChar>(c - 'A' + 'a') : c;
            if (lower != static_cast<NativeChar>(ending[i])) return false;
        }
        return true;
    };
    if (!ends_with(".db") && !ends_with(".ini")) return false;
    const NativeString as_seen = ignores_case ? folded_name(name) : NativeString(name);
    for (std::size_t k = 0; k < 3; ++k)
        if (as_seen == (ignores_case ? kFolded[k] : kSystemsOwn[k])) return true;
    return false;
}

std::string no_files_text(std::size_t hidden_left_out) {
    if (hidden_left_out == 0) return "选择的文件夹中没有文件";
    return "选择的文件夹中没有文件（另有 " + std::to_string(hidden_left_out) +
           " 个隐藏文件未包括，可勾选“包括隐藏文件”）";
}

std::vector<TextSegment> preview_text_segments(const NativeString& folder_text, const NativeString& prefix,
                                               const NativeString& connector, const ExistenceResult& names,
                                               const std::vector<RefusedName>& refused,
                                               const PreviewNotes& notes) {
    const auto& existing = names.existing_files;
    const auto& missing = names.missing_files;
    std::vector<TextSegment> out;
    const std::string folder_name = display_text(last_component(folder_text));
    out.push_back(
        {"将在文件夹 '" + folder_name + "' 中修改 " + std::to_string(existing.size()) + " 个文件:\n",
         TextStyle::plain});
    if (notes.chosen > 0)
        out.push_back({"已选择 " + std::to_string(notes.chosen) + " 个文件\n", TextStyle::plain});
    if (notes.hidden_left_out > 0)
        out.push_back(
            {"另有 " + std::to_string(notes.hidden_left_out) + " 个隐藏文件未包括\n", TextStyle::plain});
    out.push_back({"\n", TextStyle::plain});
    const auto& own = notes.own_names_left_out;
    append_warning(
        out, own.size(), {}, [&](std::size_t i) { return display_text(own[i]); },
        "警告: " + std::to_string(own.size()) + " 个文件与 Kestova 的数据文件同名，不重命名\n");
    if (notes.read_only)
        out.push_back(
            {"警告: 文件夹是只读的（例如存储卡的写保护开关已打开），无法重命名\n\n", TextStyle::warning});
    if (!notes.unguarded_drive.empty())
        out.push_back({"警告: 这个驱动器（" + notes.unguarded_drive +
                           "）不能自己拒绝已被占用的文件名；其他程序同时写入时可能被覆盖\n\n",
                       TextStyle::warning});
    append_warning(out, missing.size(), " 个文件不存在，将跳过这些文件:\n",
                   [&](std::size_t i) { return display_text(missing[i]); });
    append_warning(out, refused.size(), " 个新文件名不能使用，执行时将失败:\n", [&](std::size_t i) {
        const NativeView old_name = existing[refused[i].index];
        return display_text(old_name) + " → " + display_text(new_name(prefix, connector, old_name)) + ": " +
               refused[i].reason;
    });
    // A second run of the same batch: not refused, but worth a word.
    const NativeString carried_start = prefix + connector;
    std::vector<std::size_t> carried;
    for (std::size_t i = 0; i < existing.size(); ++i)
        if (existing[i].starts_with(carried_start)) carried.push_back(i);
    append_warning(out, carried.size(), " 个文件名已带有前缀 " + display_text(carried_start) + ":\n",
                   [&](std::size_t i) { return display_text(existing[carried[i]]); });
    // The hidden files first, where they are included, so the user sees what that brought in.
    std::vector<std::size_t> shown(
        notes.hidden_places.begin(),
        notes.hidden_places.begin() +
            static_cast<std::ptrdiff_t>(std::min(notes.hidden_places.size(), kShownEntries)));
    for (std::size_t i = 0, h = 0; i < existing.size() && shown.size() < kShownEntries; ++i) {
        while (h < notes.hidden_places.size() && notes.hidden_places[h] < i) ++h;
        if (h < notes.hidden_places.size() && notes.hidden_places[h] == i) continue;
        shown.push_back(i);
    }
    for (const std::size_t i : shown) {
        const auto refusal =
            std::lower_bound(refused.begin(), refused.end(), i,
                             [](const RefusedName& r, std::size_t at) { return r.index < at; });
        const bool usable = refusal == refused.end() || refusal->index != i;
        out.push_back({display_text(existing[i]) + "\n  → ", TextStyle::plain});
        out.push_back({display_text(new_name(prefix, connector, existing[i])),
                       usable ? TextStyle::highlight : TextStyle::warning});
        out.push_back({"\n\n", TextStyle::plain});
    }
    if (existing.size() > kShownEntries)
        out.push_back(
            {"... 还有 " + std::to_string(existing.size() - kShownEntries) + " 个文件\n", TextStyle::plain});
    return out;
}

std::string preview_status_text(const ExistenceResult& names, std::size_t refused_count) {
    std::string status = "预览生成完成，共 " + std::to_string(names.existing_files.size()) + " 个文件";
    if (!names.missing_files.empty())
        status += "，" + std::to_string(names.missing_files.size()) + " 个文件不存在";
    if (refused_count > 0) status += "，" + std::to_string(refused_count) + " 个新文件名不能使用";
    return status;
}

PreviewOutcome prepare_preview(const NativeString& folder, const NativeString& prefix,
                               const NativeString& connector, const NameFilter& own_names, Progress* progress,
                               bool include_hidden, const std::vector<NativeString>* chosen) {
    PreviewOutcome outcome;
    if (folder.empty() || !entry_exists(folder)) {
        outcome.kind = PreviewOutcome::Kind::invalid_folder;
        return outcome;
    }
    if (prefix.empty()) {
        outcome.kind = PreviewOutcome::Kind::empty_prefix;
        return outcome;
    }
    // What the listing gave as regular files exists on its word: the existence
    // check asks the file system only about links and entries of unknown type.
    std::vector<bool> listed, marked;
    auto scanned = list_regular_files(folder, outcome.listing_error, progress, &listed, &marked);
    if (!scanned) {
        outcome.kind = outcome.listing_error == std::errc::operation_canceled
                           ? PreviewOutcome::Kind::cancelled
                           : PreviewOutcome::Kind::listing_failed;
        return outcome;
    }
    const NameRules rules = name_rules_of(folder);
    PreviewNotes notes;
    // The hidden files' places among those kept; later cut to those that exist.
    std::vector<bool> hidden;
    // The chosen files the listing gives; the rest are missing.
    std::unordered_set<NativeString> wanted, found;
    if (chosen) wanted.insert(chosen->begin(), chosen->end());
    {
        std::size_t kept = 0;
        scanned->keep_where([&](std::size_t i, NativeView name) {
            if (chosen) {
                const NativeString whole(name);
                if (!wanted.contains(whole)) return false;
                found.insert(whole);
            }
            if (own_names && own_names(name)) {
                notes.own_names_left_out.emplace_back(name);
                return false;
            }
            const bool out_of_sight = is_hidden_file(name, marked[i], rules.ignores_case);
            if (out_of_sight && !include_hidden && !chosen) {
                ++notes.hidden_left_out;
                return false;
            }
            listed[kept] = listed[i];
            if (include_hidden || chosen) hidden.push_back(out_of_sight && include_hidden);
            ++kept;
            return true;
        });
        listed.resize(kept);
    }
    outcome.hidden_left_out = notes.hidden_left_out;
    if (scanned->empty()) {
        outcome.kind = PreviewOutcome::Kind::no_files;
        return outcome;
    }
    // The existence check keeps what exists in order: the flags follow it.
    ExistenceResult names = check_file_existence(folder, std::move(*scanned), progress, &listed,
                                                 include_hidden || chosen ? &hidden : nullptr);
    if (names.cancelled) {
        outcome.kind = PreviewOutcome::Kind::cancelled;
        return outcome;
    }
    for (std::size_t i = 0; i < hidden.size(); ++i)
        if (hidden[i]) notes.hidden_places.push_back(i);
    if (chosen) {
        notes.chosen = chosen->size();
        for (const NativeString& name : *chosen)
            if (!found.contains(name)) names.missing_files.push_back(name);
    }
    notes.read_only = folder_is_read_only(folder);
    notes.unguarded_drive = rules.unguarded_drive;
    const std::vector<RefusedName> refused =
        refused_new_names(prefix, connector, names.existing_files, own_names, rules);
    outcome.segments = preview_text_segments(folder, prefix, connector, names, refused, notes);
    outcome.status = preview_status_text(names, refused.size());
    outcome.plan = PreviewPlan{folder,         prefix,           connector, std::move(names.existing_files),
                               include_hidden, std::move(listed)};
    outcome.kind = PreviewOutcome::Kind::ready;
    return outcome;
}

}  // namespace kestova
