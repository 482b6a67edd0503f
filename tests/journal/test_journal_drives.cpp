// Cards and sticks taken out and put back: real file system images on loop
// devices, ext4 through the kernel, exFAT, NTFS and FAT through FUSE.
#include <gtest/gtest.h>
#ifdef __linux__  // loop devices and FUSE

#include <sys/stat.h>
#include <sys/statfs.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "journal/batch_journal.hpp"
#include "names/file_identity.hpp"
#include "renaming/batch.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/name_rules.hpp"
#include "renaming/preview.hpp"
#include "renaming/undo.hpp"
#include "support/card.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::read_file;

using test::Card;
using test::make_image;

void write(const fs::path& path, const std::string& content) { std::ofstream(path) << content; }

// Who runs the program: root, who may read the card's device, or a desktop
// user, who may not (the card mounted for them by root, as a desktop does).
enum class Who { root, user };
constexpr Who kEveryone[] = {Who::root, Who::user};
const char* name_of(Who who) { return who == Who::root ? "as root" : "as a user"; }

// Runs the program's part as that user: root here, the user in a child
// process to whom the test's folder (the card's files with it) is given.
std::string as(Who who, const fs::path& folder, const std::function<std::string()>& body) {
    return who == Who::root ? body() : test::as_unprivileged(folder, body);
}

// Whether the drive tells its card from a copy by what a copy cannot keep:
// root reads every card's serial off its device; a user reads ext4's UUID
// through the folder and NTFS's birth times through ntfs-3g, and nothing of
// exFAT and FAT through their FUSE drivers.
bool vouched(const std::string& type, Who who) {
    return who == Who::root || type == "ext4" || type == "ntfs";
}

std::string kind_name(JournalRecovery::Kind kind) {
    switch (kind) {
        case JournalRecovery::Kind::recovered:
            return "recovered";
        case JournalRecovery::Kind::another_folder:
            return "another_folder";
        case JournalRecovery::Kind::not_proven:
            return "not_proven";
        case JournalRecovery::Kind::nothing_done:
            return "nothing_done";
        case JournalRecovery::Kind::unreachable:
            return "unreachable";
        case JournalRecovery::Kind::stopped:
            return "stopped";
        case JournalRecovery::Kind::unreadable:
            return "unreadable";
        case JournalRecovery::Kind::damaged:
            return "damaged";
    }
    return "?";
}

// What the start finds, answering yes or no if it asks whether the folder is
// the batch's: "recovered 2", "another_folder asked"; with_pairs: what it
// recovered after the count, "old -> new" a pair.
std::string recovery(const std::string& journal, bool yes, bool with_pairs = false) {
    bool asked = false;
    const FolderQuestion question = [&](const NativeString&, std::size_t, FolderDoubt) {
        asked = true;
        return yes;
    };
    const JournalRecovery found = recover_journal(journal, undo_record_limit(), question);
    std::string told = kind_name(found.kind);
    if (found.record) {
        told += " " + std::to_string(found.record->operations.size());
        for (std::size_t i = 0; with_pairs && i < found.record->operations.size(); ++i)
            told += " " + found.record->operations.old_path(i).joined() + " -> " +
                    found.record->operations.new_path(i).joined();
    }
    return told + (asked ? " asked" : "");
}

// What a start says where the card vouches for itself, and where the user is asked.
std::string told(const std::string& outcome, bool vouches) { return outcome + (vouches ? "" : " asked"); }

// A batch cut off on a card; the card comes back under another loop device (and,
// through FUSE, with other inode numbers): its undo is recovered. Another card
// whose DCIM holds the same names, with other photos, is not taken for it.
TEST(JournalOnCards, ACardPutBackIsRecoveredAndAnotherCardIsNot) {
    const test::CardReader card_reader;
    for (const std::string type : {"ext4", "exfat", "ntfs", "vfat"}) {
        for (const Who who : kEveryone) {
            SCOPED_TRACE(type + " " + name_of(who));
            test::TempDir dir;
            const fs::path first = dir.path() / "first.img", second = dir.path() / "second.img",
                           reader = dir.path() / "reader", dcim = reader / "DCIM";
            fs::create_directory(reader);
            fs::create_directory(dir.path() / "elsewhere");
            if (!make_image(first, type) || !make_image(second, type)) GTEST_SKIP() << "no mkfs for " << type;
            const std::string journal = (dir.path() / "kestova_batch.journal").string();
            const PreviewPlan plan{dcim.string(), "trip", "_", {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}};
            std::optional<FileIdentity> at_the_batch;
            std::string first_device;
            {
                Card card(first, reader, type);
                if (!card.in()) GTEST_SKIP() << "no loop devices or " << type << " mounts here";
                first_device = card.device();
                fs::create_directory(dcim);
                for (const std::string name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"})
                    write(dcim / name, "photo " + name + " of the first card");
                at_the_batch = identity_of(dcim.string());
                ASSERT_EQ(as(who, dir.path(),
                             [&] {
                                 if (!write_batch_journal(journal, plan, 3)) return std::string("no journal");
                                 // then the batch was cut off
                                 std::error_code ec;
                                 fs::rename(dcim / "IMG_1.jpg", dcim / "trip_IMG_1.jpg", ec);
                                 return ec ? ec.message() : std::string("cut");
                             }),
                          "cut");
            }
            {
                Card other(second, reader, type);
                ASSERT_TRUE(other.in());
                fs::create_directory(dcim);
                write(dcim / "trip_IMG_1.jpg", "another card's photo");
                write(dcim / "IMG_2.jpg", "another card's second photo!");
                // Its DCIM has the first one's numbers here, where it took the same loop device:
                // they cannot tell the two apart.
                if (type == "ext4" && other.device() == first_device) {
                    EXPECT_EQ(identity_of(dcim.string()), at_the_batch);
                }
                EXPECT_EQ(as(who, dir.path(), [&] { return recovery(journal, true); }), "another_folder");
            }
            // Most likely takes the first card's loop device; tests beside this one may take it first.
            const Card holder(second, dir.path() / "elsewhere", type);
            Card back(first, reader, type);
            ASSERT_TRUE(back.in());
            if (type == "ext4" && back.device() != first_device) {
                EXPECT_NE(identity_of(dcim.string()), at_the_batch) << "the same device again";
            }
            EXPECT_EQ(as(who, dir.path(), [&] { return recovery(journal, true, true); }),
                      told("recovered 1 " + (dcim / "IMG_1.jpg").string() + " -> " +
                               (dcim / "trip_IMG_1.jpg").string(),
                           vouched(type, who)));
        }
    }
}

// On a stick that ignores case, a chain of names differs only in case: with
// the prefix Trip, trip_a.jpg became Trip_trip_a.jpg, then a.jpg became
// Trip_a.jpg, which is trip_a.jpg's name too. Cut off there, both are recovered,
// and the undo gives both names back.
TEST(JournalOnCards, AChainThatDiffersOnlyInCaseIsRecoveredWhole) {
    const test::CardReader card_reader;
    for (const Who who : kEveryone) {
        SCOPED_TRACE(name_of(who));
        test::TempDir dir;
        const fs::path image = dir.path() / "stick.img", stick = dir.path() / "stick";
        fs::create_directory(stick);
        if (!make_image(image, "exfat")) GTEST_SKIP() << "no mkfs.exfat";
        const Card card(image, stick, "exfat");
        if (!card.in()) GTEST_SKIP() << "no loop devices or FUSE here";
        write(stick / "trip_a.jpg", "was trip_a");
        write(stick / "a.jpg", "was a");
        if (!fs::exists(stick / "TRIP_A.JPG")) GTEST_SKIP() << "this exFAT driver tells case apart";
        const std::string journal = (dir.path() / "kestova_batch.journal").string();
        const PreviewPlan plan{stick.string(), "Trip", "_", {"trip_a.jpg", "a.jpg"}};
        EXPECT_EQ(as(who, dir.path(),
                     [&] {
                         if (!write_batch_journal(journal, plan, 2)) return std::string("no journal");
                         fs::rename(stick / "trip_a.jpg", stick / "Trip_trip_a.jpg");
                         fs::rename(stick / "a.jpg", stick / "Trip_a.jpg");
                         const std::string found = recovery(journal, true);
                         const JournalRecovery again = recover_journal(
                             journal, undo_record_limit(),
                             [](const NativeString&, std::size_t, FolderDoubt) { return true; });
                         if (!again.record) return found;
                         return found + ", undone " +
                                std::to_string(undo_renames(again.record->operations).success_count);
                     }),
                  told("recovered 2", vouched("exfat", who)) + ", undone 2");
        EXPECT_EQ(read_file(stick / "a.jpg"), "was a");
        EXPECT_EQ(read_file(stick / "trip_a.jpg"), "was trip_a");
    }
}

// A copy of the cut card (the same names, sizes and times, its renames too),
// made a while after the card's files as a real one is, in the reader while
// the journal waits, is never taken for the card without the user's word: the
// card's serial or its files' birth times tell it apart, or else the user is
// asked. The journal stays for the card itself, which is then recovered.
TEST(JournalOnCards, ACopyOfTheCardIsNeverTakenForIt) {
    const test::CardReader card_reader;
    for (const std::string type : {"ext4", "exfat", "ntfs", "vfat"}) {
        for (const Who who : kEveryone) {
            SCOPED_TRACE(type + " " + name_of(who));
            test::TempDir dir;
            const fs::path card_image = dir.path() / "card.img", copy_image = dir.path() / "copy.img",
                           reader = dir.path() / "reader", dcim = reader / "DCIM",
                           aside = dir.path() / "aside";
            fs::create_directory(reader);
            fs::create_directory(aside);
            if (!make_image(card_image, type) || !make_image(copy_image, type))
                GTEST_SKIP() << "no mkfs for " << type;
            const std::string journal = (dir.path() / "kestova_batch.journal").string();
            PreviewPlan plan{dcim.string(), "trip", "_", {}};
            std::chrono::steady_clock::time_point shot;
            {
                const Card card(card_image, reader, type);
                if (!card.in()) GTEST_SKIP() << "no loop devices or " << type << " mounts here";
                fs::create_directory(dcim);
                for (int i = 1; i <= 5; ++i) {
                    plan.files.push_back("IMG_" + std::to_string(i) + ".JPG");
                    write(dcim / plan.files.back(), "photo " + std::to_string(i));
                }
                shot = std::chrono::steady_clock::now();
            }
            {
                // Written at another time, as a camera's photos are: their times are the drive's own now.
                const Card card(card_image, reader, type);
                ASSERT_TRUE(card.in());
                ASSERT_EQ(as(who, dir.path(),
                             [&] {
                                 if (!write_batch_journal(journal, plan, 5)) return std::string("no journal");
                                 for (int i = 0; i < 2; ++i)  // then the batch was cut off
                                     fs::rename(dcim / plan.files[i],
                                                dcim / ("trip_" + NativeString(plan.files[i])));
                                 return std::string("cut");
                             }),
                          "cut");
                std::this_thread::sleep_until(shot + std::chrono::milliseconds(2100));
                const Card copy(copy_image, aside, type);
                ASSERT_TRUE(copy.in());
                // As cp -a does where the drive keeps no owners.
                ASSERT_TRUE(test::run_quietly("cp -r --preserve=timestamps '" + dcim.string() + "' '" +
                                              aside.string() + "/'"));
            }
            {
                const Card copy(copy_image, reader, type);
                ASSERT_TRUE(copy.in());
                EXPECT_EQ(as(who, dir.path(), [&] { return recovery(journal, false); }),
                          told("another_folder", vouched(type, who)));
                EXPECT_TRUE(fs::exists(journal));
            }
            const Card back(card_image, reader, type);
            ASSERT_TRUE(back.in());
            EXPECT_EQ(as(who, dir.path(), [&] { return recovery(journal, true); }),
                      told("recovered 2", vouched(type, who)));
        }
    }
}

// FAT through fusefat: the driver stamps a file's time at its rename, and FAT
// keeps local times, read hours off in another time zone. A card cut after
// its fourth rename is recovered, in the zone it was cut in and in another;
// where no serial can be read the shifted times alone find its files, and the
// user is asked.
TEST(JournalOnCards, AFatCardIsKnownAfterItsRenamesAndInAnotherTimeZone) {
    const test::CardReader card_reader;
    // (written in, read in): zones lie up to 26 hours apart, UTC+14 to UTC-12;
    // Auckland in January to Los Angeles is 21 hours.
    const std::pair<std::string, std::string> zones[] = {{"UTC", "UTC"},
                                                         {"UTC", "Asia/Shanghai"},
                                                         {"Pacific/Auckland", "America/Los_Angeles"},
                                                         {"Pacific/Kiritimati", "Etc/GMT+12"}};
    for (const auto& [written, zone] : zones) {
        for (const Who who : kEveryone) {
            SCOPED_TRACE(written + " to " + zone + " " + name_of(who));
            test::TempDir dir;
            const fs::path image = dir.path() / "fat.img", reader = dir.path() / "reader";
            fs::create_directory(reader);
            if (!make_image(image, "vfat")) GTEST_SKIP() << "no mkfs.vfat";
            const std::string journal = (dir.path() / "kestova_batch.journal").string();
            PreviewPlan plan{reader.string(), "trip", "_", {}};
            {
                const Card card(image, reader, "vfat", written);
                if (!card.in()) GTEST_SKIP() << "no loop devices or fusefat here";
                for (int i = 0; i < 10; ++i) {
                    plan.files.push_back("IMG_" + std::to_string(i) + ".JPG");
                    write(reader / plan.files.back(), "photo number " + std::to_string(i));
                }
            }
            {
                // Written at another time, as a camera's photos are: their times are the drive's own now.
                const Card card(image, reader, "vfat", written);
                ASSERT_TRUE(card.in());
                ASSERT_EQ(as(who, dir.path(),
                             [&] {
                                 if (!write_batch_journal(journal, plan, 10))
                                     return std::string("no journal");
                                 PreviewPlan first_four = plan;
                                 first_four.files.keep_where([](std::size_t i, NativeView) { return i < 4; });
                                 // then the batch was cut off
                                 return std::to_string(rename_batch(first_four).success_count());
                             }),
                          "4");
            }
            const Card back(image, reader, "vfat", zone);
            ASSERT_TRUE(back.in());
            EXPECT_EQ(as(who, dir.path(), [&] { return recovery(journal, true); }),
                      told("recovered 4", vouched("vfat", who)));
        }
    }
}

// A card's serial, read the ways each user can: root off the device (for
// fusefat, the one its driver's arguments name), anyone through the system's
// links named by UUID (as blkid names them; this machine has no udev, so the
// test makes the folder), anyone ext4's through the folder itself, whose
// statfs folds it into 64 bits on kernels without the UUID call.
TEST(JournalOnCards, ACardsSerialIsReadAsEachUserCan) {
    const test::CardReader card_reader;
    for (const std::string type : {"ext4", "exfat", "ntfs", "vfat"}) {
        SCOPED_TRACE(type);
        test::TempDir dir;
        const fs::path image = dir.path() / "card.img", at = dir.path() / "card",
                       links = dir.path() / "by-uuid";
        fs::create_directory(at);
        fs::create_directory(links);
        if (!make_image(image, type)) GTEST_SKIP() << "no mkfs for " << type;
        const Card card(image, at, type);
        if (!card.in()) GTEST_SKIP() << "no loop devices or " << type << " mounts here";
        const std::optional<std::string> serial = volume_serial_of(at.string());
        ASSERT_TRUE(serial);
        if (type == "vfat") {
            // FAT16's serial, at byte 39 of its first sector.
            const std::string head = read_file(image).substr(0, 512);
            EXPECT_EQ(*serial, "fat:" + head.substr(39, 4));
        }
        ASSERT_EQ(std::system(("blkid -s UUID -o value '" + image.string() + "' > '" +
                               (dir.path() / "uuid").string() + "'")
                                  .c_str()),
                  0);
        std::string uuid = read_file(dir.path() / "uuid");
        uuid.erase(uuid.find_last_not_of('\n') + 1);
        fs::create_symlink(card.device(), links / uuid);
        fs::create_symlink("/dev/null", links / "0000-0000");
        struct stat device {};
        ASSERT_EQ(::stat(card.device().c_str(), &device), 0);
        const std::string mount_type = type == "ext4" ? "ext4" : type == "vfat" ? "fuse.fusefat" : "fuseblk";
        const std::string by_link = as(Who::user, dir.path(), [&] {
            return serial_by_uuid_link(links.string(), device.st_rdev, mount_type).value_or("none");
        });
        EXPECT_TRUE(same_volume_serial(by_link, *serial)) << uuid;
        // Without the links, a user reads ext4's alone here.
        EXPECT_EQ(as(Who::user, dir.path(), [&] { return volume_serial_of(at.string()).value_or("none"); }),
                  type == "ext4" ? *serial : "none");
        if (type == "ext4") {
            struct statfs fs {};
            ASSERT_EQ(::statfs(at.c_str(), &fs), 0);
            std::string fsid(8, '\0');
            std::memcpy(fsid.data(), &fs.f_fsid, 8);
            EXPECT_TRUE(same_volume_serial(*serial, "ext-fsid:" + fsid));
            fsid[0] = static_cast<char>(fsid[0] ^ 1);
            EXPECT_FALSE(same_volume_serial(*serial, "ext-fsid:" + fsid));
        }
    }
}

// A drive's own rules, asked of the drive. Whether two names that differ only
// in case are one file: FAT and exFAT (through FUSE here) fold case, NTFS does
// on Windows, ext4 only in a folder made to. Which characters a name may hold:
// FAT, exFAT and NTFS refuse every control character, not only a tab, and the
// preview marks such new names before any rename.
TEST(JournalOnCards, EachDriveSaysWhetherItIgnoresCaseAndWhatItRefuses) {
    const test::CardReader card_reader;
    EXPECT_FALSE(name_rules_of(test::TempDir().str()).ignores_case)
        << "this machine's own disk tells case apart";
    for (const std::string type : {"ext4", "exfat", "ntfs", "vfat"}) {
        for (const Who who : kEveryone) {
            SCOPED_TRACE(type + " " + name_of(who));
            test::TempDir dir;
            const fs::path image = dir.path() / "card.img", at = dir.path() / "card";
            fs::create_directory(at);
            if (!make_image(image, type)) GTEST_SKIP() << "no mkfs for " << type;
            const Card card(image, at, type);
            if (!card.in()) GTEST_SKIP() << "no loop devices or " << type << " mounts here";
            std::ofstream(at / "a.jpg") << "a";
            // ntfs-3g tells case apart where Windows does not: folding there costs nothing.
            const bool folds = fs::exists(at / "A.JPG");
            EXPECT_EQ(folds, type == "exfat" || type == "vfat");
            fs::rename(at / "a.jpg", at / "A.jpg");
            // What the program finds: whether the drive ignores case; whether the
            // check before a batch finds a name changed only in case as the drive
            // does; which of three control characters the preview marks.
            const std::string found = as(who, dir.path(), [&] {
                std::string facts = name_rules_of(at.string()).ignores_case ? "ignores case" : "tells case";
                facts +=
                    ", missing " + std::to_string(count_missing(at.string(), {"a.jpg"})->missing) + ", marks";
                for (const char control : {'\x01', '\t', '\x1F'}) {
                    const PreviewOutcome preview =
                        prepare_preview(at.string(), std::string("trip") + control + "2024", "_");
                    std::string shown;
                    for (const TextSegment& segment : preview.segments) shown += segment.text;
                    const bool marked = preview.status == "预览生成完成，共 1 个文件，1 个新文件名不能使用" &&
                                        shown.find("含有不能用于文件名的控制字符") != std::string::npos;
                    facts += marked ? " yes" : preview.status == "预览生成完成，共 1 个文件" ? " no" : " ?";
                }
                return facts;
            });
            EXPECT_EQ(found, std::string(type != "ext4" ? "ignores case" : "tells case") + ", missing " +
                                 (folds ? "0" : "1") + ", marks" +
                                 (type == "ext4" ? " no no no" : " yes yes yes"));
        }
    }
}

// An ext4 folder made to fold case does, and says so; the rest of its drive does not.
TEST(JournalOnCards, AnExt4FolderMadeToFoldCaseSaysSo) {
    const test::CardReader card_reader;
    test::TempDir dir;
    const fs::path image = dir.path() / "folding.img", at = dir.path() / "card", folded = at / "folded";
    fs::create_directory(at);
    ASSERT_TRUE(test::run_quietly("truncate -s 16M '" + image.string() + "' && mkfs.ext4 -q -O casefold '" +
                                  image.string() + "'"));
    const Card card(image, at, "ext4");
    if (!card.in()) GTEST_SKIP() << "this kernel has no case folding for ext4 (no CONFIG_UNICODE)";
    fs::create_directory(folded);
    ASSERT_TRUE(test::run_quietly("chattr +F '" + folded.string() + "'"));
    std::ofstream(folded / "b.jpg") << "b";
    EXPECT_TRUE(fs::exists(folded / "B.JPG"));
    for (const Who who : kEveryone)
        EXPECT_EQ(as(who, dir.path(),
                     [&] {
                         return std::to_string(name_rules_of(folded.string()).ignores_case) +
                                std::to_string(name_rules_of(at.string()).ignores_case);
                     }),
                  "10")
            << name_of(who);
}

}  // namespace
}  // namespace kestova
#endif
