#include <windows.h>

#include "renaming/no_replace_rename.hpp"

namespace kestova {

// Names are full paths here. Without MOVEFILE_REPLACE_EXISTING the move fails
// when the target exists.
std::error_code rename_no_replace(DirHandle, const NativeChar* old_name, DirHandle,
                                  const NativeChar* new_name, const BeforeLink&) {
    if (::MoveFileExW(old_name, new_name, 0)) return {};
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace kestova
