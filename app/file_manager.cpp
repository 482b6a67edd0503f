/*
 * Hands a path to the desktop's opener: the shell on Windows, a launcher program run as a child
 * process elsewhere.
 */
#include "app/file_manager.hpp"

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;
#endif

namespace kestova {

#ifdef _WIN32
std::error_code show_in_file_manager(const NativeString& path) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32, not as zero.
    if (result > 32) return {};
    return {static_cast<int>(::GetLastError()), std::system_category()};
}
#else
std::error_code show_in_file_manager(const NativeString& path) {
#ifdef __APPLE__
    const char* launcher = "open";
#else
    const char* launcher = "xdg-open";
#endif
    char* argv[] = {const_cast<char*>(launcher), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawnp returns its error number instead of setting errno.
    if (const int error = ::posix_spawnp(&child, launcher, nullptr, nullptr, argv, environ); error != 0)
        return {error, std::generic_category()};
    int status = 0;
    // Collects the finished launcher so no zombie stays; a signal can interrupt the wait, which
    // then starts again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {};
}
#endif

}  // namespace kestova
