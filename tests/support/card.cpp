#include "support/card.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace kestova::test {

namespace fs = std::filesystem;

bool run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool make_image(const fs::path& image, const std::string& type) {
    // Each a serial of its own: mkfs takes FAT's, exFAT's and NTFS's from the
    // clock, which two images made in the same instant may share.
    char serial[9];
    std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(std::random_device{}()));
    const std::string mkfs = type == "ntfs"   ? "mkfs.ntfs -q -F -f"
                             : type == "ext4" ? "mkfs.ext4 -q"
                             : type == "vfat" ? "mkfs.vfat -i " + std::string(serial)
                                              : "mkfs." + type;
    if (!run_quietly("truncate -s 16M '" + image.string() + "' && " + mkfs + " '" + image.string() + "'"))
        return false;
    if (type == "exfat")
        return run_quietly("tune.exfat -I 0x" + std::string(serial) + " '" + image.string() + "'");
    // NTFS's serial, at byte 72.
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
    // The driver has left the command that started it: the one process that
    // holds this card's loop device, which this test attached.
    if (mounted_ && type != "ext4") driver_ = holder_of(loop_);
}

CardReader::CardReader() {
    fd_ = ::open(KESTOVA_CARD_READER, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

CardReader::~CardReader() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// When the process began, in clock ticks since the machine started: with its
// id, it names that one process, not another given the same id later.
std::optional<unsigned long long> start_of(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    fields >> field;
    if (field == "Z" || field == "X") return std::nullopt;  // ended, not yet reaped
    for (int i = 4; i < 22 && fields >> field;) ++i;
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

}  // namespace

std::optional<Card::Driver> Card::holder_of(const std::string& device) {
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            if (fs::read_symlink(fd.path(), gone) != device) continue;
            const auto pid = static_cast<pid_t>(std::stol(name));
            if (const auto start = start_of(pid)) return Driver{pid, *start};
        }
    }
    return std::nullopt;
}

bool Card::driver_runs() const { return driver_ && start_of(driver_->pid) == driver_->start; }

void Card::wait_for_driver_to_end() const {
    while (driver_runs()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Card::pull() {
    if (driver_runs()) ::kill(driver_->pid, SIGKILL);
    wait_for_driver_to_end();
}

void Card::take_out() {
    if (mounted_) {
        if (!run_quietly("umount '" + at_.string() + "'")) run_quietly("umount -l '" + at_.string() + "'");
        // The driver writes its last changes as it ends: the card is out once it has.
        wait_for_driver_to_end();
        // A pulled card's dead mount may linger a moment: the next card put in at
        // the same place would otherwise be taken for mounted while that one shows.
        run_quietly("for i in $(seq 500); do mountpoint -q '" + at_.string() + "' || exit 0; umount -l '" +
                    at_.string() + "' 2>/dev/null; sleep 0.01; done; exit 1");
    }
    mounted_ = false;
    driver_.reset();
    if (!loop_.empty()) run_quietly("losetup -d '" + loop_ + "'");
    loop_.clear();
}

}  // namespace kestova::test
