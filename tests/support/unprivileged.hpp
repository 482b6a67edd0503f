#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kestova::test {

// Runs the body as a user without privileges, since root ignores permissions:
// where this process is root, in a child process that gives the folder to
// that user and drops to it; otherwise right here. Returns what the body
// returned, or a text starting with "child failed" when the child died.
std::string as_unprivileged(const std::filesystem::path& folder, const std::function<std::string()>& body);

}  // namespace kestova::test
