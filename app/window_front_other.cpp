// Elsewhere (macOS) one program does not bring another's windows forward.
#include "app/window_front.hpp"

namespace kestova {

bool bring_to_front(std::int64_t) { return false; }

void announce_running() {}

}  // namespace kestova
