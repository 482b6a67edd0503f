#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kestova::test {

// Runs the body as a user without privileges, since root ignores permissions:
// where this process is root, in a child process that gives the folder to
// that user and drops to it; otherwise right here. Returns what the body
// returned, or a text starting with "child failed" when the child died.
std::string as_unprivileged(const std::filesystem::path& folder, const std::function<std::string()>& body);

// Runs the body in a child process (whose state it may change at will) and
// returns what it returned, or a text starting with "child failed".
std::string in_child(const std::function<std::string()>& body);

// Moves this process into a memory control group of its own with the limit, as
// a container would put it (cgroup v1 or v2); false where that cannot be done.
// Only for a child process: the group stays behind, empty, once it ends.
// With in_a_group_below, the process goes into a group of its own without a
// limit, below the one that has it.
bool join_memory_cgroup(std::uint64_t limit, bool in_a_group_below = false);

// The bytes of data this process has mapped now (VmData), which RLIMIT_DATA bounds.
std::uint64_t data_in_use();

}  // namespace kestova::test
