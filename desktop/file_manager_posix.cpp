// POSIX: the launcher (KESTOVA_LAUNCHER: `open` on macOS, `xdg-open`
// elsewhere, chosen by the build) spawned with the path as its one argument.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "desktop/file_manager.hpp"
#include "names/system_text.hpp"

extern char** environ;

namespace kestova {

std::string show_in_file_manager(const NativeString& path) {
    const char* launcher = KESTOVA_LAUNCHER;
    char* argv[] = {const_cast<char*>(launcher), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (const int error = ::posix_spawnp(&child, launcher, nullptr, nullptr, argv, environ); error != 0) {
        // The folder exists: "No such file or directory" would be about the launcher.
        if (error == ENOENT) return std::string("找不到 ") + launcher;
        return std::string(launcher) + ": " + system_text({error, std::generic_category()});
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // xdg-open ends with 3 or 4 where no program takes folders.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return kNoFolderProgram;
    return {};
}

}  // namespace kestova
