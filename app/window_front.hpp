#pragma once

#include <cstdint>

namespace kestova {

// Brings the windows of the process to the front, where the desktop lets one
// program do that for another: on X11 through the window manager, as a task
// bar does; on Windows from the program the user has just started. Elsewhere,
// and where no window of the process is found, nothing happens. True when a
// window was asked to come forward.
bool bring_to_front(std::int64_t pid);

// Lets the installer and the uninstaller see, for as long as this process
// runs, that a Kestova runs (on Windows a named mutex; elsewhere nothing).
void announce_running();

}  // namespace kestova
