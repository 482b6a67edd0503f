// Elsewhere (macOS) one program does not bring another's windows forward.
#include "app/window_front.hpp"

namespace kestova {

void bring_to_front(std::int64_t) {}

void announce_running() {}

}  // namespace kestova
