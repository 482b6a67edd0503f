#include "renaming/folder_handle.hpp"

#include "renaming/naming_rule.hpp"

namespace kestova {

ParentFolders::Location ParentFolders::locate(NativeView full_path) {
    const auto cut = last_separator(full_path);
    if (cut == NativeView::npos) return {DirHandle{}, full_path.data()};
    // "/a" lies in "/", not in "".
    const NativeView parent(full_path.data(), cut == 0 ? 1 : cut);
    if (!handle_ || parent != parent_) {
        parent_.assign(parent);
        handle_ = std::make_unique<FolderHandle>(parent_);
    }
    if (!handle_->is_open()) return {DirHandle{}, full_path.data()};
    return {handle_->dir(), full_path.data() + cut + 1};
}

}  // namespace kestova
