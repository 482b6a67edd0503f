// Windows: the shell's default action on the path, as a double click gives.
#include <windows.h>
// shellapi.h needs what windows.h declares.
#include <shellapi.h>

#include "desktop/file_manager.hpp"
#include "names/system_text.hpp"

namespace kestova {

std::string show_in_file_manager(const NativeString& path) {
    // The call that reports a system error: ShellExecuteW's own result is no
    // error code. The shell shows no box of its own; the window shows the reason.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return {};
    const DWORD code = ::GetLastError();
    if (code == ERROR_NO_ASSOCIATION) return kNoFolderProgram;
    return system_text({static_cast<int>(code), std::system_category()});
}

}  // namespace kestova
