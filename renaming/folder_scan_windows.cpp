// Windows: the directory iterator, whose entries carry their type.
#include <filesystem>

#include "renaming/folder_scan.hpp"

namespace kestova {

bool may_answer_slowly(const NativeString&) { return true; }

std::optional<std::vector<NativeString>> list_regular_files(const NativeString& folder,
                                                            std::error_code& error, Progress* progress) {
    std::vector<NativeString> names;
    ProgressTicker ticker(progress, 0);
    std::filesystem::directory_iterator it(std::filesystem::path(folder), error);
    if (error) return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (ticker.stop_before(names.size())) {
            error = std::make_error_code(std::errc::operation_canceled);
            return std::nullopt;
        }
        std::error_code ec;
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().native());
    }
    if (error) return std::nullopt;
    ticker.finish(names.size());
    return names;
}

}  // namespace kestova
