#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestova::test {

// A folder shown again at another place through FUSE (tests/support/
// slow_drive.cpp), answering every lookup and every listed name after a
// delay, so that a listing blocks in one read for seconds: a drive that names
// no serial and keeps no birth times. Taken out again when it goes.
class SlowDrive {
public:
    // Its files read in pieces of at most `piece` bytes (0: whole), and the
    // first read into the last `failing_tail` bytes of a file fails with EIO.
    SlowDrive(const std::filesystem::path& shown, const std::filesystem::path& at, int delay_us,
              std::size_t piece = 0, std::size_t failing_tail = 0)
        : at_(at) {
        std::filesystem::create_directories(at);
        const std::string mount = std::string("'") + KESTOVA_SLOW_DRIVE + "' '" + shown.string() + "' '" +
                                  at.string() + "' " + std::to_string(delay_us) + " " +
                                  std::to_string(piece) + " " + std::to_string(failing_tail) + " 2>/dev/null";
        mounted_ = std::system(mount.c_str()) == 0;
    }
    ~SlowDrive() {
        if (mounted_) std::system(("umount '" + at_.string() + "'").c_str());
    }
    SlowDrive(const SlowDrive&) = delete;
    SlowDrive& operator=(const SlowDrive&) = delete;
    bool in() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

}  // namespace kestova::test
