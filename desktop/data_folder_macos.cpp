#include <mach-o/dyld.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/data_folder.hpp"

namespace kestova {

namespace {

// The program's own path: inside Kestova.app/Contents/MacOS when started from its bundle.
std::string executable_path() {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> path(size + 1, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
    return path.data();
}

}  // namespace

bool enter_app_data_folder() {
    if (executable_path().find(".app/Contents/MacOS/") == std::string::npos) return false;
    return enter_menu_data_folder();
}

bool enter_menu_data_folder() {
    // The account's home from the user database: the program reads no environment.
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || user->pw_dir == nullptr) return false;
    std::string folder = std::string(user->pw_dir) + "/Library";
    for (const char* part : {"/Application Support", "/Kestova"}) {
        folder += part;
        ::mkdir(folder.c_str(), 0755);  // an existing folder is no failure
    }
    return ::chdir(folder.c_str()) == 0;
}

}  // namespace kestova
