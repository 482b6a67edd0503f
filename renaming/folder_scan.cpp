#include "renaming/folder_scan.hpp"

#include <algorithm>
#include <unordered_set>

#include "renaming/folder_handle.hpp"

namespace kestova {

ExistenceResult check_file_existence(const NativeString& folder, std::vector<NativeString> files,
                                     Progress* progress, const std::vector<bool>* listed) {
    // Missing names are rare: the existing ones stay in the list they came in,
    // compacted in order, so a large folder costs no second list.
    const FolderHandle handle(folder);
    ExistenceResult result;
    ProgressTicker ticker(progress, files.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (ticker.stop_before(i)) {
            result.cancelled = true;
            break;
        }
        if ((listed && (*listed)[i]) || handle.exists(files[i])) {
            if (kept != i) files[kept] = std::move(files[i]);
            ++kept;
        } else {
            result.missing_files.push_back(std::move(files[i]));
        }
    }
    if (!result.cancelled) ticker.finish(files.size());
    files.resize(kept);
    result.existing_files = std::move(files);
    return result;
}

std::optional<std::size_t> count_missing(const NativeString& folder, const std::vector<NativeString>& files,
                                         Progress* progress) {
    // How far ahead in the plan a listed name is looked for: a few removed
    // files keep the rest in order.
    constexpr std::size_t kLookAhead = 8;
    std::vector<bool> listed(files.size(), false);
    std::unordered_set<NativeString> out_of_order;
    std::size_t at = 0, seen = 0;  // at: just after the plan's name matched last
    ProgressTicker ticker(progress, files.size());
    // The count to reach shows before the listing's first read, which may block a while.
    if (ticker.stop_before(0)) return std::nullopt;
    std::error_code error;
    // A folder that cannot be listed leaves every name to the test, as before.
    list_entries(
        folder,
        [&](NativeView name, bool there) {
            if (ticker.stop_before(std::min(seen++, files.size()))) return false;
            if (!there) return true;  // a link, or nothing the listing can vouch for: tested below
            for (std::size_t k = at; k < files.size() && k < at + kLookAhead; ++k)
                if (files[k] == name) {
                    listed[k] = true;
                    at = k + 1;
                    return true;
                }
            out_of_order.emplace(name);
            return true;
        },
        error);
    if (error == std::errc::operation_canceled) return std::nullopt;
    const FolderHandle handle(folder);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (listed[i] || out_of_order.contains(files[i])) continue;
        if (ticker.stop_before(i)) return std::nullopt;
        missing += handle.exists(files[i]) ? 0 : 1;
    }
    ticker.finish(files.size());
    return missing;
}

}  // namespace kestova
