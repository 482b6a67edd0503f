// Cards and sticks taken out and put back: real file system images on loop
// devices, ext4 through the kernel, exFAT, NTFS and FAT through FUSE.
#include <gtest/gtest.h>
#ifdef __linux__  // loop devices and FUSE

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "journal/batch_journal.hpp"
#include "names/file_identity.hpp"
#include "renaming/batch.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/name_rules.hpp"
#include "renaming/preview.hpp"
#include "renaming/undo.hpp"
#include "support/card.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::read_file;

using test::Card;
using test::make_image;

void write(const fs::path& path, const std::string& content) { std::ofstream(path) << content; }

// A batch cut off on a card; the card comes back under another loop device (and,
// through FUSE, with other inode numbers): its undo is recovered. Another card
// whose DCIM holds the same names, with other photos, is not taken for it.
TEST(JournalOnCards, ACardPutBackIsRecoveredAndAnotherCardIsNot) {
    const test::CardReader card_reader;
    for (const std::string type : {"ext4", "exfat", "ntfs", "vfat"}) {
        SCOPED_TRACE(type);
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
            ASSERT_TRUE(write_batch_journal(journal, plan, 3));
            fs::rename(dcim / "IMG_1.jpg", dcim / "trip_IMG_1.jpg");  // then the batch was cut off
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
            EXPECT_EQ(recover_journal(journal).kind, JournalRecovery::Kind::another_folder);
        }
        // Most likely takes the first card's loop device; tests beside this one may take it first.
        const Card holder(second, dir.path() / "elsewhere", type);
        Card back(first, reader, type);
        ASSERT_TRUE(back.in());
        if (type == "ext4" && back.device() != first_device) {
            EXPECT_NE(identity_of(dcim.string()), at_the_batch) << "the same device again";
        }
        const JournalRecovery found = recover_journal(journal);
        ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
        EXPECT_EQ(found.record->operations,
                  (PathPairs{{(dcim / "IMG_1.jpg").string(), (dcim / "trip_IMG_1.jpg").string()}}));
    }
}

// On a stick that ignores case, a chain of names differs only in case: with
// the prefix Trip, trip_a.jpg became Trip_trip_a.jpg, then a.jpg became
// Trip_a.jpg, which is trip_a.jpg's name too. Cut off there, both are recovered,
// and the undo gives both names back.
TEST(JournalOnCards, AChainThatDiffersOnlyInCaseIsRecoveredWhole) {
    const test::CardReader card_reader;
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
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    fs::rename(stick / "trip_a.jpg", stick / "Trip_trip_a.jpg");
    fs::rename(stick / "a.jpg", stick / "Trip_a.jpg");
    const JournalRecovery found = recover_journal(journal);
    ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
    EXPECT_EQ(found.record->operations.size(), 2u);
    EXPECT_EQ(undo_renames(found.record->operations).success_count, 2u);
    EXPECT_EQ(read_file(stick / "a.jpg"), "was a");
    EXPECT_EQ(read_file(stick / "trip_a.jpg"), "was trip_a");
}

// A copy of the card (the same names, sizes and times) in the reader
// while a cut batch's journal waits is never taken for the card: the journal
// stays for the card itself, which is then recovered.
TEST(JournalOnCards, ACopyOfTheCardIsNeverTakenForIt) {
    const test::CardReader card_reader;
    for (const std::string type : {"ext4", "exfat", "ntfs", "vfat"}) {
        SCOPED_TRACE(type);
        test::TempDir dir;
        const fs::path card_image = dir.path() / "card.img", copy_image = dir.path() / "copy.img",
                       reader = dir.path() / "reader", dcim = reader / "DCIM", aside = dir.path() / "aside";
        fs::create_directory(reader);
        fs::create_directory(aside);
        if (!make_image(card_image, type) || !make_image(copy_image, type))
            GTEST_SKIP() << "no mkfs for " << type;
        const std::string journal = (dir.path() / "kestova_batch.journal").string();
        PreviewPlan plan{dcim.string(), "trip", "_", {}};
        {
            Card card(card_image, reader, type);
            if (!card.in()) GTEST_SKIP() << "no loop devices or " << type << " mounts here";
            fs::create_directory(dcim);
            for (int i = 1; i <= 5; ++i) {
                plan.files.push_back("IMG_" + std::to_string(i) + ".JPG");
                write(dcim / plan.files.back(), "photo " + std::to_string(i));
            }
            const Card copy(copy_image, aside, type);
            ASSERT_TRUE(copy.in());
            ASSERT_TRUE(test::run_quietly("cp -r --preserve=timestamps '" + dcim.string() + "' '" +
                                          aside.string() + "/'"));
        }
        {
            // Written at another time, as a camera's photos are: their times are the drive's own now.
            const Card card(card_image, reader, type);
            ASSERT_TRUE(card.in());
            ASSERT_TRUE(write_batch_journal(journal, plan, 5));
            for (int i = 1; i <= 2; ++i)  // then the batch was cut off
                fs::rename(dcim / plan.files[i - 1], dcim / ("trip_" + NativeString(plan.files[i - 1])));
        }
        {
            const Card copy(copy_image, reader, type);
            ASSERT_TRUE(copy.in());
            // Its serial, or on ext4 its files' birth times, tell it apart; fusefat names no
            // device to read a serial from, and where nothing tells, the journal waits all the same.
            EXPECT_EQ(recover_journal(journal).kind, type == "vfat" ? JournalRecovery::Kind::not_proven
                                                                    : JournalRecovery::Kind::another_folder);
        }
        const Card back(card_image, reader, type);
        ASSERT_TRUE(back.in());
        const JournalRecovery found = recover_journal(journal);
        ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
        EXPECT_EQ(found.record->operations.size(), 2u);
    }
}

// FAT through fusefat: the driver stamps a file's time at its rename, and FAT
// keeps local times, read hours off in another time zone. A card cut after
// its fourth rename is recovered, in the zone it was cut in and in another.
TEST(JournalOnCards, AFatCardIsKnownAfterItsRenamesAndInAnotherTimeZone) {
    const test::CardReader card_reader;
    // (written in, read in): zones lie up to 26 hours apart, UTC+14 to UTC-12;
    // Auckland in January to Los Angeles is 21 hours.
    const std::pair<std::string, std::string> zones[] = {{"UTC", "UTC"},
                                                         {"UTC", "Asia/Shanghai"},
                                                         {"Pacific/Auckland", "America/Los_Angeles"},
                                                         {"Pacific/Kiritimati", "Etc/GMT+12"}};
    for (const auto& [written, zone] : zones) {
        SCOPED_TRACE(written + " to " + zone);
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
            ASSERT_TRUE(write_batch_journal(journal, plan, 10));
            PreviewPlan first_four = plan;
            first_four.files.keep_where([](std::size_t i, NativeView) { return i < 4; });
            const BatchResult cut = rename_batch(first_four);  // then the batch was cut off
            ASSERT_EQ(cut.success_count(), 4u)
                << (cut.failed_files.empty() ? "" : cut.failed_files[0].reason);
        }
        const Card back(image, reader, "vfat", zone);
        ASSERT_TRUE(back.in());
        const JournalRecovery found = recover_journal(journal);
        ASSERT_EQ(found.kind, JournalRecovery::Kind::recovered);
        EXPECT_EQ(found.record->operations.size(), 4u);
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
        SCOPED_TRACE(type);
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
        EXPECT_EQ(name_rules_of(at.string()).ignores_case, type != "ext4");
        // A name changed only in case is found by the check before a batch as the drive finds it.
        fs::rename(at / "a.jpg", at / "A.jpg");
        EXPECT_EQ(count_missing(at.string(), {"a.jpg"})->missing, folds ? 0u : 1u);
        for (const char control : {'\x01', '\t', '\x1F'}) {
            const PreviewOutcome preview =
                prepare_preview(at.string(), std::string("trip") + control + "2024", "_");
            ASSERT_EQ(preview.kind, PreviewOutcome::Kind::ready);
            EXPECT_EQ(preview.status, type == "ext4" ? "预览生成完成，共 1 个文件"
                                                     : "预览生成完成，共 1 个文件，1 个新文件名不能使用")
                << int(control);
            std::string shown;
            for (const TextSegment& segment : preview.segments) shown += segment.text;
            EXPECT_EQ(shown.find("含有不能用于文件名的控制字符") != std::string::npos, type != "ext4")
                << int(control);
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
    EXPECT_TRUE(name_rules_of(folded.string()).ignores_case);
    EXPECT_FALSE(name_rules_of(at.string()).ignores_case);
}

}  // namespace
}  // namespace kestova
#endif
