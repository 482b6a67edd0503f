#include "support/card.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace kestova::test {

namespace fs = std::filesystem;

bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool make_image(const fs::path& image, const std::string& type) {
    const std::string mkfs = type == "ntfs"   ? "mkfs.ntfs -q -F -f"
                             : type == "ext4" ? "mkfs.ext4 -q"
                                              : "mkfs." + type;
    if (!run_quietly("truncate -s 16M '" + image.string() + "' && " + mkfs + " '" + image.string() + "'"))
        return false;
    // NTFS's serial, at byte 72: mkntfs takes the clock's second, which two images made at once share.
    return type != "ntfs" ||
           run_quietly("head -c 8 /dev/urandom | dd of='" + image.string() + "' bs=1 seek=72 conv=notrunc");
}

Card::Card(const fs::path& image, const fs::path& at, const std::string& type, const std::string& zone)
    : at_(at) {
    const fs::path loop_file = image.string() + ".loop";
    if (std::system(("losetup -f --show '" + image.string() + "' > '" + loop_file.string() + "' 2>/dev/null")
                        .c_str()) != 0)
        return;
    loop_ = read_file(loop_file);
    loop_.erase(loop_.find_last_not_of('\n') + 1);
    const std::string where = " '" + loop_ + "' '" + at.string() + "'";
    // Mounted by root, reached by the user the tests drop to as well: a desktop
    // user's own cards are theirs.
    const std::string theirs = " -o allow_other,uid=65534,gid=65534";
    const std::string mount = type == "exfat"  ? "mount.exfat-fuse" + theirs + where
                              : type == "ntfs" ? "ntfs-3g" + theirs + where
                              : type == "vfat" ? "fusefat -o rw+,allow_other" + where
                                               : "mount -t " + type + where;
    // Some FUSE drivers return before the mount is there: until it is, files would land beneath it.
    mounted_ = run_quietly((zone.empty() ? "" : "TZ='" + zone + "' ") + mount) &&
               run_quietly("for i in $(seq 500); do mountpoint -q '" + at.string() +
                           "' && exit 0; sleep 0.01; done; exit 1");
}

CardReader::CardReader() {
    fd_ = ::open((fs::temp_directory_path() / "kestova-test-card-reader.lock").c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

CardReader::~CardReader() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Matches the command line of the card's FUSE driver, but not that of the shell
// that looks for it.
std::string driver_pattern(const std::string& loop, const fs::path& at) {
    return "'[" + loop.substr(0, 1) + "]" + loop.substr(1) + " " + at.string() + "'";
}

void wait_for_driver_to_end(const std::string& pattern) {
    run_quietly("while pgrep -f " + pattern + "; do sleep 0.01; done");
}

}  // namespace

void Card::pull() {
    run_quietly("pkill -KILL -f " + driver_pattern(loop_, at_));
    wait_for_driver_to_end(driver_pattern(loop_, at_));
}

void Card::take_out() {
    if (mounted_) {
        if (!run_quietly("umount '" + at_.string() + "'")) run_quietly("umount -l '" + at_.string() + "'");
        // The driver writes its last changes as it ends: the card is out once it has.
        wait_for_driver_to_end(driver_pattern(loop_, at_));
        // A pulled card's dead mount may linger a moment: the next card put in at
        // the same place would otherwise be taken for mounted while that one shows.
        run_quietly("for i in $(seq 500); do mountpoint -q '" + at_.string() + "' || exit 0; umount -l '" +
                    at_.string() + "' 2>/dev/null; sleep 0.01; done; exit 1");
    }
    mounted_ = false;
    if (!loop_.empty()) run_quietly("losetup -d '" + loop_ + "'");
    loop_.clear();
}

}  // namespace kestova::test
