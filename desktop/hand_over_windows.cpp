// Windows: no hand-over yet; a second start says that Kestova runs, as before.
#include "desktop/hand_over.hpp"

namespace kestova {

HandOverPort::HandOverPort(std::string file) : file_(std::move(file)) {}
HandOverPort::~HandOverPort() = default;
std::optional<StartRequest> HandOverPort::take() { return std::nullopt; }
bool hand_over(const std::string&, const StartRequest&) { return false; }

}  // namespace kestova
