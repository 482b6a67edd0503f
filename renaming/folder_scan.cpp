#include "renaming/folder_scan.hpp"

#include <algorithm>
#include <unordered_set>

#include "renaming/folder_handle.hpp"

namespace kestova {

ExistenceResult check_file_existence(const NativeString& folder, NameList files, Progress* progress,
                                     const std::vector<bool>* listed) {
    // Missing names are rare: the existing ones stay in the list they came in,
    // compacted in order, so a large folder costs no second list.
    const FolderHandle handle(folder);
    ExistenceResult result;
    const std::size_t count = files.size();
    ProgressTicker ticker(progress, count);
    NativeString name_scratch;
    files.keep_where([&](std::size_t i, NativeView name) {
        if (result.cancelled || (result.cancelled = ticker.stop_before(i))) return false;
        if (listed && (*listed)[i]) return true;
        name_scratch.assign(name);
        if (handle.exists(name_scratch)) return true;
        result.missing_files.push_back(name_scratch);
        return false;
    });
    if (!result.cancelled) ticker.finish(count);
    result.existing_files = std::move(files);
    return result;
}

std::optional<std::size_t> count_missing(const NativeString& folder, const NameList& files,
                                         Progress* progress) {
    // How far ahead in the plan a listed name is looked for: a few removed
    // files keep the rest in order.
    constexpr std::size_t kLookAhead = 8;
    std::vector<bool> listed(files.size(), false);
    std::unordered_set<NativeString> out_of_order;
    NativeString name_scratch;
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
        name_scratch.assign(files[i]);
        if (listed[i] || out_of_order.contains(name_scratch)) continue;
        if (ticker.stop_before(i)) return std::nullopt;
        missing += handle.exists(name_scratch) ? 0 : 1;
    }
    ticker.finish(files.size());
    return missing;
}

}  // namespace kestova
