/*
 * Finds a device's mount by reading Linux's mount table line by line; the first line with its
 * numbers wins, and on other systems the answer is nothing.
 */
#include "names/mount_table.hpp"

#ifdef __linux__
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#endif

namespace kestova {

std::optional<MountEntry> mount_entry_of(std::uint64_t device) {
#ifdef __linux__
    std::ifstream table("/proc/self/mountinfo");
    const auto dev = static_cast<dev_t>(device);
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        // The number of fields before the lone dash varies, so type and source are counted from
        // it, not from the line's start.
        const auto dash = line.find(" - ");
        if (numbers != wanted || dash == std::string::npos) continue;
        MountEntry entry;
        std::istringstream(line.substr(dash + 3)) >> entry.type >> entry.source;
        return entry;
    }
#else
    (void)device;
#endif
    return std::nullopt;
}

}  // namespace kestova
