// Linux and Windows: the menu entries choose the folder; the program keeps it.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "desktop/data_folder.hpp"

namespace kestova {

bool enter_app_data_folder() { return false; }

bool enter_menu_data_folder() {
    namespace fs = std::filesystem;
#ifdef _WIN32
    const wchar_t* roaming = _wgetenv(L"APPDATA");
    if (roaming == nullptr || *roaming == L'\0') return false;
    const fs::path folder = fs::path(roaming) / L"Kestova";
#else
    // As the menu entry's own command finds it.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path base;
    if (data_home != nullptr && *data_home != '\0')
        base = data_home;
    else if (home != nullptr && *home != '\0')
        base = fs::path(home) / ".local/share";
    else
        return false;
    const fs::path folder = base / "kestova";
#endif
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::current_path(folder, ec);
    return !ec;
}

}  // namespace kestova
