#include "renaming/preview.hpp"

#include "renaming/naming_rule.hpp"

namespace kestova {

namespace {

constexpr std::size_t kShownEntries = 25;
constexpr std::size_t kShownMissing = 5;

}  // namespace

std::vector<TextSegment> preview_text_segments(const NativeString& folder_text, const NativeString& prefix,
                                               const NativeString& connector, const ExistenceResult& names) {
    const auto& existing = names.existing_files;
    const auto& missing = names.missing_files;
    std::vector<TextSegment> out;
    const std::string folder_name = display_text(last_component(folder_text));
    out.push_back(
        {"将在文件夹 '" + folder_name + "' 中修改 " + std::to_string(existing.size()) + " 个文件:\n\n",
         TextStyle::plain});
    if (!missing.empty()) {
        out.push_back({"警告: 有 " + std::to_string(missing.size()) + " 个文件不存在，将跳过这些文件:\n",
                       TextStyle::warning});
        for (std::size_t i = 0; i < missing.size() && i < kShownMissing; ++i)
            out.push_back({"  - " + display_text(missing[i]) + "\n", TextStyle::warning});
        if (missing.size() > kShownMissing)
            out.push_back({"  ... 还有 " + std::to_string(missing.size() - kShownMissing) + " 个文件\n",
                           TextStyle::warning});
        out.push_back({"\n", TextStyle::plain});
    }
    for (std::size_t i = 0; i < existing.size() && i < kShownEntries; ++i) {
        out.push_back({display_text(existing[i]) + "\n  → ", TextStyle::plain});
        out.push_back({display_text(new_name(prefix, connector, existing[i])), TextStyle::highlight});
        out.push_back({"\n\n", TextStyle::plain});
    }
    if (existing.size() > kShownEntries)
        out.push_back(
            {"... 还有 " + std::to_string(existing.size() - kShownEntries) + " 个文件\n", TextStyle::plain});
    return out;
}

std::string preview_status_text(const ExistenceResult& names) {
    std::string status = "预览生成完成，共 " + std::to_string(names.existing_files.size()) + " 个文件";
    if (!names.missing_files.empty())
        status += "，" + std::to_string(names.missing_files.size()) + " 个文件不存在";
    return status;
}

PreviewOutcome prepare_preview(const NativeString& folder, const NativeString& prefix,
                               const NativeString& connector, const NameFilter& leave_out) {
    PreviewOutcome outcome;
    if (folder.empty() || !entry_exists(folder)) {
        outcome.kind = PreviewOutcome::Kind::invalid_folder;
        return outcome;
    }
    if (prefix.empty()) {
        outcome.kind = PreviewOutcome::Kind::empty_prefix;
        return outcome;
    }
    auto scanned = list_regular_files(folder, outcome.listing_error);
    if (!scanned) {
        outcome.kind = PreviewOutcome::Kind::listing_failed;
        return outcome;
    }
    if (leave_out) std::erase_if(*scanned, [&](const NativeString& name) { return leave_out(name); });
    if (scanned->empty()) {
        outcome.kind = PreviewOutcome::Kind::no_files;
        return outcome;
    }
    ExistenceResult names = check_file_existence(folder, std::move(*scanned));
    outcome.segments = preview_text_segments(folder, prefix, connector, names);
    outcome.status = preview_status_text(names);
    outcome.plan = PreviewPlan{folder, prefix, connector, std::move(names.existing_files)};
    outcome.kind = PreviewOutcome::Kind::ready;
    return outcome;
}

}  // namespace kestova
