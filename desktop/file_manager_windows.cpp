// Windows: the shell's default action on the path, as a double click gives.
#include <windows.h>
// shellapi.h needs what windows.h declares.
#include <shellapi.h>

#include "desktop/file_manager.hpp"

namespace kestova {

std::error_code show_in_file_manager(const NativeString& path) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace kestova
