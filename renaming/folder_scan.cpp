#include "renaming/folder_scan.hpp"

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
    const FolderHandle handle(folder);
    ProgressTicker ticker(progress, files.size());
    std::size_t missing = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (ticker.stop_before(i)) return std::nullopt;
        missing += handle.exists(files[i]) ? 0 : 1;
    }
    ticker.finish(files.size());
    return missing;
}

}  // namespace kestova
