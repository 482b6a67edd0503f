/*
 * Runs test bodies under changed process state: another user, or a memory limit. For root,
 * as_unprivileged hands the folder over and then builds on in_child, which forks, runs the body
 * and carries its string back over a pipe. The child's exit status decides whether that string
 * counts as the result. The other functions work through /proc/self, so they measure or move
 * whichever process calls them.
 */
#include "support/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kestova::test {

namespace {

constexpr uid_t kNobody = 65534;

// lchown changes a link itself, so a link leading out of the folder leaves its target's owner
// alone.
void give_away(const std::filesystem::path& folder) {
    std::error_code ec;
    ::lchown(folder.c_str(), kNobody, kNobody);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ::lchown(it->path().c_str(), kNobody, kNobody);
}

}  // namespace

std::string as_unprivileged(const std::filesystem::path& folder, const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    give_away(folder);
    return in_child([&body]() -> std::string {
        // The order matters: after setuid the process may no longer change its groups. A refused
        // step exits with 2, which the parent reports as raw status 512.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        return body();
    });
}

std::string in_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "child failed: no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string result = body();
        // A short write counts as failure and exits with 3. Leaving by _exit skips exit handlers
        // and stdio buffers copied from the parent.
        const bool sent =
            ::write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
    // Reading to the end comes before waitpid, or a child whose result overfills the pipe would
    // block while the parent waits for it. The end is seen only because the parent closed its own
    // write end.
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed with status " + std::to_string(status) + ": " + result;
    return result;
}

std::uint64_t data_in_use() {
    std::ifstream status("/proc/self/status");
    // The figure is in kB: "VmData: 2048 kB" gives 2097152. stoull skips the leading blanks and
    // stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmData:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

bool join_memory_cgroup(std::uint64_t limit, bool in_a_group_below) {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // A line reads number:controllers:path. "4:memory:/a" gives "memory" and "/a"; "0::/a"
        // gives no controllers, which is the v2 form.
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string own = line.substr(second + 1);
        std::filesystem::path group;
        std::string limit_file;
        if (controllers == "memory") {
            group = "/sys/fs/cgroup/memory" + own;
            limit_file = "memory.limit_in_bytes";
        } else if (controllers.empty() && std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
            group = "/sys/fs/cgroup" + own;
            limit_file = "memory.max";
        } else {
            continue;
        }
        const std::filesystem::path mine = group / ("kestova-test-" + std::to_string(::getpid()));
        std::error_code ec;
        // Groups of earlier children are empty once they ended: rmdir takes only those.
        for (const auto& entry : std::filesystem::directory_iterator(group, ec))
            if (entry.path().filename().string().starts_with("kestova-test-")) {
                ::rmdir((entry.path() / "below").c_str());
                ::rmdir(entry.path().c_str());
            }
        std::filesystem::create_directory(mine, ec);
        std::ofstream(mine / limit_file) << limit;
        const std::filesystem::path joined = in_a_group_below ? mine / "below" : mine;
        std::filesystem::create_directory(joined, ec);
        std::ofstream(joined / "cgroup.procs") << ::getpid();
        // Success is judged by reading the membership back. Only the end of the path is compared,
        // as the group sits below the one the process started in; without a match the next line is
        // tried.
        std::ifstream check("/proc/self/cgroup");
        for (std::string now; std::getline(check, now);)
            if (now.ends_with(in_a_group_below ? mine.filename().string() + "/below"
                                               : mine.filename().string()))
                return true;
    }
    return false;
}

}  // namespace kestova::test
