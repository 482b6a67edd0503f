#include "names/mount_table.hpp"

#ifdef __linux__
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#endif

namespace kestova {

#ifdef __linux__
namespace {

// The table writes a space, tab, newline and backslash as \040, \011, \012, \134.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::vector<std::string> arguments_of(const std::filesystem::path& process) {
    std::ifstream file(process / "cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

bool is_block_device(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace
#endif

std::optional<MountEntry> mount_entry_of(std::uint64_t device) {
#ifdef __linux__
    std::ifstream table("/proc/self/mountinfo");
    const auto dev = static_cast<dev_t>(device);
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mount_point;
        fields >> id >> parent >> numbers >> root >> mount_point;
        const auto dash = line.find(" - ");
        if (numbers != wanted || dash == std::string::npos) continue;
        MountEntry entry;
        entry.mount_point = unescaped(mount_point);
        std::istringstream(line.substr(dash + 3)) >> entry.type >> entry.source;
        entry.source = unescaped(entry.source);
        return entry;
    }
#else
    (void)device;
#endif
    return std::nullopt;
}

std::optional<FuseDriver> fuse_driver_of(const std::string& mount_point) {
#ifdef __linux__
    std::optional<FuseDriver> without_device;
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::vector<std::string> arguments = arguments_of(process.path());
        bool serves = false;
        FuseDriver driver;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& argument = arguments[i];
            if (argument.empty() || argument[0] == '-') continue;
            // A mount point given relative to where the driver was started.
            std::error_code unknown;
            std::filesystem::path where(argument);
            if (where.is_relative())
                where = std::filesystem::read_symlink(process.path() / "cwd", unknown) / where;
            if (!unknown && where.lexically_normal() == std::filesystem::path(mount_point).lexically_normal())
                serves = true;
            else if (argument.starts_with("/dev/") && is_block_device(argument))
                driver.device = argument;
        }
        if (!serves) continue;
        driver.program = std::filesystem::path(arguments[0]).filename().string();
        // A driver of a drive names its device; another process naming the mount point may not be one.
        if (driver.device) return driver;
        if (!without_device) without_device = std::move(driver);
    }
    return without_device;
#else
    (void)mount_point;
#endif
    return std::nullopt;
}

}  // namespace kestova
