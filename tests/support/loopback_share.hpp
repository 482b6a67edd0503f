#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kestova::test {

// A folder of this machine shared as a network drive would share it: an sshd
// of the test's own on the loopback address, and sshfs mounts of the folder
// through it (sshfs refuses a rename's no-replace flag, as NFS does, and keeps
// each mount's locks to itself). Unavailable where sshd or sshfs is missing.
class LoopbackShare {
public:
    explicit LoopbackShare(const std::filesystem::path& shared);
    ~LoopbackShare();
    LoopbackShare(const LoopbackShare&) = delete;
    LoopbackShare& operator=(const LoopbackShare&) = delete;

    bool up() const { return up_; }
    // Mounts the shared folder once more at the path; false where it could not.
    bool mount_at(const std::filesystem::path& at);

private:
    TempDir dir_;
    std::filesystem::path shared_;
    int port_ = 0;
    bool up_ = false;
    std::vector<std::filesystem::path> mounts_;
};

}  // namespace kestova::test
