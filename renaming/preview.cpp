/*
 * Turns a folder, prefix and connector into a preview and the plan a batch can later run.
 * prepare_preview passes through its checks in order, and each early return sets a kind that says
 * where it stopped. Listing, own-name filter, existence check and refusal check feed one another
 * by position, so their order matters. The text helpers only read these results and touch no file.
 */
#include "renaming/preview.hpp"

#include <functional>

#include "renaming/naming_rule.hpp"

namespace kestova {

namespace {

constexpr std::size_t kShownEntries = 25;
constexpr std::size_t kShownMissing = 5;

// A warning block: its first line, at most five names, the count of the rest,
// then a blank line without style. Nothing when there is nothing to warn of.
void append_warning(std::vector<TextSegment>& out, std::size_t count, const std::string& what,
                    const std::function<std::string(std::size_t i)>& line) {
    // No block at all for zero, not even the blank line. Seven names give five lines and then a
    // count of 2.
    if (count == 0) return;
    out.push_back({"警告: 有 " + std::to_string(count) + what, TextStyle::warning});
    for (std::size_t i = 0; i < count && i < kShownMissing; ++i)
        out.push_back({"  - " + line(i) + "\n", TextStyle::warning});
    if (count > kShownMissing)
        out.push_back(
            {"  ... 还有 " + std::to_string(count - kShownMissing) + " 个文件\n", TextStyle::warning});
    out.push_back({"\n", TextStyle::plain});
}

}  // namespace

std::vector<TextSegment> preview_text_segments(const NativeString& folder_text, const NativeString& prefix,
                                               const NativeString& connector, const ExistenceResult& names,
                                               const std::vector<RefusedName>& refused) {
    const auto& existing = names.existing_files;
    const auto& missing = names.missing_files;
    std::vector<TextSegment> out;
    // Empty when the folder text ends with a separator, so the heading then shows empty quotes.
    const std::string folder_name = display_text(last_component(folder_text));
    out.push_back(
        {"将在文件夹 '" + folder_name + "' 中修改 " + std::to_string(existing.size()) + " 个文件:\n\n",
         TextStyle::plain});
    append_warning(out, missing.size(), " 个文件不存在，将跳过这些文件:\n",
                   [&](std::size_t i) { return display_text(missing[i]); });
    // Each refusal's index counts within the existing files, not the missing ones, so it must look
    // up `existing`.
    append_warning(out, refused.size(), " 个新文件名不能使用，执行时将失败:\n", [&](std::size_t i) {
        return display_text(new_name(prefix, connector, existing[refused[i].index])) + ": " +
               refused[i].reason;
    });
    // Walks beside the file loop instead of searching for each file, which needs `refused` sorted
    // by index. With refusals at 1 and 3, file 2 moves the cursor on to 3 and stays usable; file 3
    // then matches and is shown as a warning.
    auto next_refused = refused.begin();
    for (std::size_t i = 0; i < existing.size() && i < kShownEntries; ++i) {
        while (next_refused != refused.end() && next_refused->index < i) ++next_refused;
        const bool usable = next_refused == refused.end() || next_refused->index != i;
        out.push_back({display_text(existing[i]) + "\n  → ", TextStyle::plain});
        out.push_back({display_text(new_name(prefix, connector, existing[i])),
                       usable ? TextStyle::highlight : TextStyle::warning});
        out.push_back({"\n\n", TextStyle::plain});
    }
    // Counts only the files left out: 27 files show 25 and report 2 more. Refusals among those
    // still count in the warning block above.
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
                               const NativeString& connector, const NameFilter& own_names,
                               Progress* progress) {
    PreviewOutcome outcome;
    // The folder is tested before the prefix, so when both are wrong the folder is what gets
    // reported.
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
    std::vector<bool> listed;
    auto scanned = list_regular_files(folder, outcome.listing_error, progress, &listed);
    if (!scanned) {
        // A stop asked for by the user arrives as an error code too, and is told apart here so
        // that it is not shown as a failed listing.
        outcome.kind = outcome.listing_error == std::errc::operation_canceled
                           ? PreviewOutcome::Kind::cancelled
                           : PreviewOutcome::Kind::listing_failed;
        return outcome;
    }
    // Done before the empty test, so a folder holding nothing but our own files ends as no_files.
    if (own_names) {
        std::size_t kept = 0;
        scanned->keep_where([&](std::size_t i, NativeView name) {
            if (own_names(name)) return false;
            // Closes the gaps in the flags as names drop out, so that flag i still speaks for name
            // i. This relies on names being visited in rising order: `kept` then never passes i,
            // and no flag is overwritten before it is read.
            listed[kept++] = listed[i];
            return true;
        });
        // Cuts off the stale tail, leaving one flag for each kept name.
        listed.resize(kept);
    }
    if (scanned->empty()) {
        outcome.kind = PreviewOutcome::Kind::no_files;
        return outcome;
    }
    ExistenceResult names = check_file_existence(folder, std::move(*scanned), progress, &listed);
    // Must be tested before the lists are used, as a stopped check gives no full result to plan
    // by.
    if (names.cancelled) {
        outcome.kind = PreviewOutcome::Kind::cancelled;
        return outcome;
    }
    // own_names is asked a second time, now about the new names; the filter above tested only the
    // old ones.
    const std::vector<RefusedName> refused =
        refused_new_names(prefix, connector, names.existing_files, own_names, name_rules_of(folder));
    outcome.segments = preview_text_segments(folder, prefix, connector, names, refused);
    outcome.status = preview_status_text(names, refused.size());
    // Comes last because it moves the files out of `names`, which the text and the status still
    // had to read. The plan keeps refused files too.
    outcome.plan = PreviewPlan{folder, prefix, connector, std::move(names.existing_files)};
    outcome.kind = PreviewOutcome::Kind::ready;
    return outcome;
}

}  // namespace kestova
