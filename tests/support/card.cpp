#include "support/card.hpp"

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
    return run_quietly("truncate -s 16M '" + image.string() + "' && " + mkfs + " '" + image.string() + "'");
}

Card::Card(const fs::path& image, const fs::path& at, const std::string& type) : at_(at) {
    const fs::path loop_file = image.string() + ".loop";
    if (std::system(("losetup -f --show '" + image.string() + "' > '" + loop_file.string() + "' 2>/dev/null")
                        .c_str()) != 0)
        return;
    loop_ = read_file(loop_file);
    loop_.erase(loop_.find_last_not_of('\n') + 1);
    const std::string where = " '" + loop_ + "' '" + at.string() + "'";
    const std::string mount = type == "exfat"  ? "mount.exfat-fuse" + where
                              : type == "ntfs" ? "ntfs-3g" + where
                              : type == "vfat" ? "fusefat -o rw+" + where
                                               : "mount -t " + type + where;
    mounted_ = run_quietly(mount);
}

void Card::pull() {
    // The bracket keeps the shell that runs pkill from matching its own pattern.
    const std::string pattern = "'[" + loop_.substr(0, 1) + "]" + loop_.substr(1) + " " + at_.string() + "'";
    run_quietly("pkill -KILL -f " + pattern + "; while pgrep -f " + pattern + "; do sleep 0.01; done");
}

void Card::take_out() {
    if (mounted_) run_quietly("umount -l '" + at_.string() + "'");
    mounted_ = false;
    if (!loop_.empty()) run_quietly("losetup -d '" + loop_ + "'");
    loop_.clear();
}

}  // namespace kestova::test
