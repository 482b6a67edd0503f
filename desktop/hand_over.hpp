#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "desktop/start_request.hpp"

namespace kestova {

// The file in the data folder through which a second start hands its folder
// (or chosen files) to the Kestova already running there.
inline constexpr const char* kHandOverFileName = "kestova.socket";

// The running window's side: on POSIX a Unix socket only this user may reach
// (mode 0600, and the peer's user checked on each connection); on Windows a
// named pipe of the folder's own whose access list lets this user alone in.
class HandOverPort {
public:
    explicit HandOverPort(std::string file);
    ~HandOverPort();
    HandOverPort(const HandOverPort&) = delete;
    HandOverPort& operator=(const HandOverPort&) = delete;

    // For the event loop to watch: a descriptor that becomes readable (-1
    // where nothing listens), or on Windows an event set when a caller is there.
    int descriptor() const { return fd_; }
    void* event() const;
    // The request of one waiting connection, if it came from this user and
    // holds one; nothing otherwise (the connection is closed either way).
    std::optional<StartRequest> take();

private:
    std::string file_;
    int fd_ = -1;
    struct Pipe;
    std::unique_ptr<Pipe> pipe_;  // Windows
};

// The second start's side: true once the running Kestova has the request.
bool hand_over(const std::string& file, const StartRequest& request);

// The most bytes a request may take; a caller sending more is not read on.
inline constexpr std::size_t kHandOverMostBytes = std::size_t{16} << 20;

// The request as bytes and back (a folder or files; nothing for another kind
// or for bytes that are not one).
std::string hand_over_bytes(const StartRequest& request);
std::optional<StartRequest> request_from_bytes(const std::string& bytes);

}  // namespace kestova
