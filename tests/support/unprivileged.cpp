#include "support/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestova::test {

namespace {

constexpr uid_t kNobody = 65534;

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
    int fds[2];
    if (::pipe(fds) != 0) return "child failed: no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const std::string result = body();
        const bool sent =
            ::write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(fds[1]);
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

}  // namespace kestova::test
