#include "state/instance_lock.hpp"

#include <sstream>

namespace kestova {

namespace {

constexpr std::string_view kNoteMark = "KESTOVA-HOLDER-1";

}  // namespace

std::string lock_note_text(const LockHolder& holder) {
    std::string text(kNoteMark);
    text += "\nmachine=" + holder.machine + "\nname=" + holder.machine_name +
            "\npid=" + std::to_string(holder.pid) + "\nstarted=" + holder.started + "\n";
    return text;
}

std::optional<LockHolder> holder_of_note(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kNoteMark) return std::nullopt;
    LockHolder holder;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "machine") holder.machine = value;
        if (key == "name") holder.machine_name = value;
        if (key == "started") holder.started = value;
        if (key == "pid") {
            try {
                holder.pid = std::stoll(value);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    if (holder.machine.empty() || holder.pid <= 0) return std::nullopt;
    return holder;
}

}  // namespace kestova
