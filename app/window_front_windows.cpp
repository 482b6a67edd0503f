// Windows: the process's own top-level windows, brought forward by the program
// the user has just started, which the system lets take the foreground.
#include <windows.h>

#include <vector>

#include "app/window_front.hpp"

namespace kestova {

namespace {

struct Search {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK look_at(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid && ::IsWindowVisible(window) && ::GetWindow(window, GW_OWNER) == nullptr)
        search->found.push_back(window);
    return TRUE;
}

}  // namespace

bool bring_to_front(std::int64_t pid) {
    Search search{static_cast<DWORD>(pid), {}};
    ::EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
        if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
        ::SetForegroundWindow(window);
    }
    return !search.found.empty();
}

void announce_running() {
    // Never closed: the system lets go of it when the process ends, however it ends.
    ::CreateMutexW(nullptr, FALSE, L"Kestova.Running");
}

}  // namespace kestova
