#include "renaming/folder_handle.hpp"

#include <algorithm>

namespace kestova {

ParentFolders::Location ParentFolders::locate(const PathPairs::Path& path) {
    if (path.folder.empty()) return {DirHandle{}, path.name.data()};
    // "/a" lies in "/", not in "".
    const NativeView parent = path.folder.substr(0, std::max<std::size_t>(path.folder.size() - 1, 1));
    // A folder that failed to open is kept too, so later names in it do not try again.
    if (!handle_ || parent != parent_) {
        parent_.assign(parent);
        handle_ = std::make_unique<FolderHandle>(parent_);
    }
    if (handle_->is_open()) return {handle_->dir(), path.name.data()};
    path.join_into(joined_);
    return {DirHandle{}, joined_.c_str()};
}

bool ParentFolders::reachable() const { return !handle_ || handle_->reachable(); }

bool ParentFolders::went_away() const { return handle_ && handle_->gone(); }

}  // namespace kestova
