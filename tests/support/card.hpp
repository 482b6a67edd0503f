#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kestova::test {

// Runs a shell command quietly; true when it succeeded.
bool run_quietly(const std::string& command);

// A 16 MiB image of the file system ("ext4", "exfat", "ntfs", "vfat"); false
// where this machine has no mkfs for it. Each has a serial of its own, as
// cards formatted at different moments have.
bool make_image(const std::filesystem::path& image, const std::string& type);

// The test run's card reader: a test that puts cards in holds it for its
// whole run, so that the run's tests take their turns with the loop devices
// and the time each waits stays short. Another run (another clone's) has a
// reader of its own, in its build folder, and never waits on this one: each
// card knows its own loop device and driver.
class CardReader {
public:
    CardReader();
    ~CardReader();
    CardReader(const CardReader&) = delete;
    CardReader& operator=(const CardReader&) = delete;

private:
    int fd_ = -1;
};

// A card image put into the reader: attached to whichever loop device is
// free and mounted, by the kernel's own driver or through FUSE where the
// kernel has none (exFAT, NTFS, FAT as a desktop without them mounts them);
// taken out again when it goes, or by take_out.
class Card {
public:
    // zone: the TZ its driver runs in (FAT keeps local times); empty keeps this one's.
    Card(const std::filesystem::path& image, const std::filesystem::path& at, const std::string& type,
         const std::string& zone = {});
    ~Card() { take_out(); }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    bool in() const { return mounted_; }
    const std::string& device() const { return loop_; }
    // Pulled while in use, as a stick leaves its port: its FUSE driver is
    // killed, so every call on the card fails from then on. Through FUSE only.
    void pull();
    // Taken out: unmounted (lazily where something still holds it) once its
    // driver has written its last changes, and the loop device goes.
    void take_out();

private:
    // This card's FUSE driver, by its id and start: never another's.
    struct Driver {
        pid_t pid;
        unsigned long long start;
    };
    static std::optional<Driver> holder_of(const std::string& device);
    bool driver_runs() const;
    void wait_for_driver_to_end() const;

    std::filesystem::path at_;
    std::string loop_;
    bool mounted_ = false;
    std::optional<Driver> driver_;
};

}  // namespace kestova::test
