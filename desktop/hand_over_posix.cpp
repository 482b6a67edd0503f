// A Unix socket in the data folder, for this user alone.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "desktop/hand_over.hpp"

namespace kestova {

namespace {

bool address_of(const std::string& file, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (file.empty() || file.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    return true;
}

// The connection's other end runs as this process's user.
bool same_user(int fd) {
#ifdef __linux__
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

// A socket closed on exec, as macOS has no flags for that at its making.
int new_socket(bool nonblocking) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (nonblocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// A peer that stops sending holds the window no longer than this.
void time_limit(int fd) {
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

struct HandOverPort::Pipe {};  // Windows' alone

void* HandOverPort::event() const { return nullptr; }

HandOverPort::HandOverPort(std::string file) : file_(std::move(file)) {
    sockaddr_un address{};
    if (!address_of(file_, address)) return;
    // Whoever holds the data folder's lock (this process) owns the name: a
    // socket left by a crash goes.
    struct stat st {};
    if (::lstat(file_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(file_.c_str());
    const int fd = new_socket(true);
    if (fd < 0) return;
    const mode_t before = ::umask(0177);  // made 0600: no other user may connect
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(before);
    if (!bound || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

HandOverPort::~HandOverPort() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(file_.c_str());
}

std::optional<StartRequest> HandOverPort::take() {
    if (fd_ < 0) return std::nullopt;
    const int peer = ::accept(fd_, nullptr, nullptr);
    if (peer < 0) return std::nullopt;
    ::fcntl(peer, F_SETFD, FD_CLOEXEC);
    // Read with a time limit, not as the listening socket does.
    ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) & ~O_NONBLOCK);
    std::optional<StartRequest> request;
    if (same_user(peer)) {
        time_limit(peer);
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = ::read(peer, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (bytes.size() > kHandOverMostBytes) break;
        }
        request = request_from_bytes(bytes);
        // The answer the second start waits for: it had its say.
        if (request) (void)!::write(peer, "ok", 2);
    }
    ::close(peer);
    return request;
}

bool hand_over(const std::string& file, const StartRequest& request) {
    sockaddr_un address{};
    if (!address_of(file, address)) return false;
    const int fd = new_socket(false);
    if (fd < 0) return false;
    time_limit(fd);
    bool handed = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string bytes = hand_over_bytes(request);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char answer[2] = {};
        handed = sent == bytes.size() && ::read(fd, answer, 2) == 2 && answer[0] == 'o' && answer[1] == 'k';
    }
    ::close(fd);
    return handed;
}

}  // namespace kestova
