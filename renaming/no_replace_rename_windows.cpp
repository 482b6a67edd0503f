#include <windows.h>

#include "renaming/no_replace_rename.hpp"

namespace kestova {

// Names are full paths here, taken in their long form. Without
// MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
std::error_code rename_no_replace(DirHandle, const NativeChar* old_name, DirHandle,
                                  const NativeChar* new_name, const BeforeLink&, const BeforeUnguarded&) {
    NativeString old_scratch, new_scratch;
    if (::MoveFileExW(system_path_of(old_name, old_scratch), system_path_of(new_name, new_scratch), 0))
        return {};
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace kestova
