#include "renaming/folder_scan.hpp"

#include <algorithm>
#include <unordered_map>

#include "renaming/folder_handle.hpp"

namespace kestova {

ExistenceResult check_file_existence(const NativeString& folder, NameList files, Progress* progress,
                                     std::vector<bool>* listed, std::vector<bool>* follows) {
    // Missing names are rare: the existing ones stay in the list they came in,
    // compacted in order, so a large folder costs no second list.
    const FolderHandle handle(folder);
    ExistenceResult result;
    const std::size_t count = files.size();
    ProgressTicker ticker(progress, count);
    NativeString name_scratch;
    std::size_t kept = 0;
    // The flags go with the names that stay.
    const auto keep = [&](std::size_t i) {
        if (listed) (*listed)[kept] = (*listed)[i];
        if (follows) (*follows)[kept] = (*follows)[i];
        ++kept;
        return true;
    };
    files.keep_where([&](std::size_t i, NativeView name) {
        if (result.cancelled || (result.cancelled = ticker.stop_before(i))) return false;
        if (listed && (*listed)[i]) return keep(i);
        name_scratch.assign(name);
        if (handle.exists(name_scratch)) return keep(i);
        result.missing_files.push_back(name_scratch);
        return false;
    });
    if (listed) listed->resize(kept);
    if (follows) follows->resize(kept);
    if (!result.cancelled) ticker.finish(count);
    result.existing_files = std::move(files);
    return result;
}

std::optional<MissingCount> count_missing(const NativeString& folder, const NameList& files,
                                          Progress* progress, const std::vector<bool>* seen_as_file) {
    // How far ahead in the plan a listed name is looked for: a few removed
    // files keep the rest in order.
    constexpr std::size_t kLookAhead = 8;
    // What the listing said of each planned name; not listed: unknown.
    std::vector<ListedKind> kinds(files.size(), ListedKind::unknown);
    std::unordered_map<NativeString, ListedKind> out_of_order;
    NativeString name_scratch;
    std::size_t at = 0, seen = 0;  // at: just after the plan's name matched last
    ProgressTicker ticker(progress, files.size());
    // The count to reach shows before the listing's first read, which may block a while.
    if (ticker.stop_before(0)) return std::nullopt;
    std::error_code error;
    // A folder that cannot be listed leaves every name to the test, as before.
    list_entries(
        folder,
        [&](NativeView name, ListedKind kind) {
            if (ticker.stop_before(std::min(seen++, files.size()))) return false;
            if (kind == ListedKind::unknown) return true;
            for (std::size_t k = at; k < files.size() && k < at + kLookAhead; ++k)
                if (files[k] == name) {
                    kinds[k] = kind;
                    at = k + 1;
                    return true;
                }
            out_of_order.emplace(name, kind);
            return true;
        },
        error);
    if (error == std::errc::operation_canceled) return std::nullopt;
    const FolderHandle handle(folder);
    MissingCount found;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ListedKind kind = kinds[i];
        if (kind == ListedKind::unknown && !out_of_order.empty()) {
            name_scratch.assign(files[i]);
            if (const auto it = out_of_order.find(name_scratch); it != out_of_order.end()) kind = it->second;
        }
        // Another kind than the preview saw: there, but never renamed.
        if (kind == ListedKind::other || (kind == ListedKind::link && seen_as_file && (*seen_as_file)[i])) {
            found.not_files.push_back(i);
            continue;
        }
        if (kind == ListedKind::file) continue;
        // A link, or nothing the listing can vouch for: tested.
        if (ticker.stop_before(i)) return std::nullopt;
        name_scratch.assign(files[i]);
        found.missing += handle.exists(name_scratch) ? 0 : 1;
    }
    ticker.finish(files.size());
    return found;
}

}  // namespace kestova
