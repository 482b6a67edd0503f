#pragma once

#include <filesystem>
#include <string>

namespace kestova::test {

// Runs a shell command quietly; true when it succeeded.
bool run_quietly(const std::string& command);

// A 16 MiB image of the file system ("ext4", "exfat", "ntfs", "vfat"); false
// where this machine has no mkfs for it.
bool make_image(const std::filesystem::path& image, const std::string& type);

// A card image put into the reader: attached to whichever loop device is
// free and mounted, by the kernel's own driver or through FUSE where the
// kernel has none (exFAT, NTFS, FAT as a desktop without them mounts them);
// taken out again when it goes, or by take_out.
class Card {
public:
    Card(const std::filesystem::path& image, const std::filesystem::path& at, const std::string& type);
    ~Card() { take_out(); }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    bool in() const { return mounted_; }
    const std::string& device() const { return loop_; }
    // Pulled while in use, as a stick leaves its port: its FUSE driver is
    // killed, so every call on the card fails from then on. Through FUSE only.
    void pull();
    // Taken out: the mount goes at once (lazily, as when a stick leaves its port)
    // and the loop device with it.
    void take_out();

private:
    std::filesystem::path at_;
    std::string loop_;
    bool mounted_ = false;
};

}  // namespace kestova::test
