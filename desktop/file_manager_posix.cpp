// POSIX: the launcher (KESTOVA_LAUNCHER: `open` on macOS, `xdg-open`
// elsewhere, chosen by the build) spawned with the path as its one argument.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "desktop/file_manager.hpp"
#include "names/system_text.hpp"

extern char** environ;

namespace kestova {

namespace {

// The child's status once it has ended.
int status_at_end(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

#ifndef __APPLE__  // macOS' open never starts Kestova for a folder

// What the program prints on its standard output, or nothing where it cannot be started.
std::optional<std::string> output_of(const char* program, char* const argv[]) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (error == 0) {
        char buffer[512];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        status_at_end(child);
    }
    ::close(out[0]);
    if (error != 0) return std::nullopt;
    return text;
}

// Whether the desktop names a program for folders other than Kestova: its own
// entry takes folders too, and xdg-open falls back to it where no default is set.
bool another_program_shows_folders() {
    char* argv[] = {const_cast<char*>("xdg-mime"), const_cast<char*>("query"), const_cast<char*>("default"),
                    const_cast<char*>("inode/directory"), nullptr};
    const auto named = output_of("xdg-mime", argv);
    if (!named) return true;  // no xdg-mime: xdg-open decides, as ever
    std::string entry = *named;
    entry.erase(0, entry.find_first_not_of(" \t\r\n"));
    entry.erase(entry.find_last_not_of(" \t\r\n") + 1);
    return !entry.empty() && entry != "kestova.desktop";
}
#endif

}  // namespace

std::string show_in_file_manager(const NativeString& path) {
    const char* launcher = KESTOVA_LAUNCHER;
#ifndef __APPLE__
    // 打开目录 never starts Kestova itself.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !another_program_shows_folders())
        return kNoFolderProgram;
#endif
    char* argv[] = {const_cast<char*>(launcher), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (const int error = ::posix_spawnp(&child, launcher, nullptr, nullptr, argv, environ); error != 0) {
        // The folder exists: "No such file or directory" would be about the launcher.
        if (error == ENOENT) return std::string("找不到 ") + launcher;
        return std::string(launcher) + ": " + system_text({error, std::generic_category()});
    }
    const int status = status_at_end(child);
    // xdg-open ends with 3 or 4 where no program takes folders.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return kNoFolderProgram;
    return {};
}

}  // namespace kestova
