// A drive gone during a batch or an undo is noticed two ways: by the drive's
// own error, and by the folder no longer being the one that was opened. Each
// alone stops the run, on a stick (exFAT through FUSE) and on a share (sshfs
// to an sshd here): the files left stay as they are, said once.
#include <gtest/gtest.h>
#ifdef __linux__  // loop devices, FUSE, strace

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "renaming/batch.hpp"
#include "renaming/progress.hpp"
#include "renaming/undo.hpp"
#include "support/card.hpp"
#include "support/loopback_share.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

// The stick or the share, with five photos on it, reached at `at`.
class Drive {
public:
    Drive(const std::string& kind, const test::TempDir& dir) : at(dir.path() / "at") {
        fs::create_directory(at);
        if (kind == "stick") {
            const fs::path image = dir.path() / "stick.img";
            if (!test::make_image(image, "exfat")) return;
            card_ = std::make_unique<test::Card>(image, at, "exfat");
            ready = card_->in();
        } else {
            const fs::path server = dir.path() / "server";
            fs::create_directory(server);
            share_ = std::make_unique<test::LoopbackShare>(server);
            ready = share_->up() && share_->mount_at(at);
        }
        for (const char* name : {"a", "b", "c", "d", "e"}) std::ofstream(at / name) << "photo " << name;
    }
    // The run's rename call: the stick's last way renames, the share's link way links.
    std::string renaming_call() const { return card_ ? "renameat" : "linkat"; }
    // Gone as a drive taken away while something still holds it: the files
    // left go first (so their renames fail as "no such file", no drive's
    // error), then the mount, lazily, leaving its empty mount point.
    void leave_after_deleting(const std::vector<std::string>& names) const {
        for (const std::string& name : names) fs::remove(at / name);
        test::run_quietly("umount -l '" + at.string() + "'");
    }
    fs::path at;
    bool ready = false;

private:
    std::unique_ptr<test::Card> card_;
    std::unique_ptr<test::LoopbackShare> share_;
};

// Calls the hook once, before the file with that place.
class AtFile : public Progress {
public:
    AtFile(std::size_t at, std::function<void()> hook) : at_(at), hook_(std::move(hook)) {}
    bool stop_before(std::size_t done) override {
        if (done == at_ && hook_) std::exchange(hook_, nullptr)();
        return false;
    }
    void show(std::size_t, std::size_t) override {}

private:
    std::size_t at_;
    std::function<void()> hook_;
};

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

const char* const kDrives[] = {"stick", "share"};

// The drive's error alone: its third rename call fails with EIO while the
// folder still answers, in a batch (a process of its own, traced) and in an undo.
TEST(DriveGone, TheDrivesErrorAloneStopsABatchAndAnUndo) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    const test::CardReader card_reader;
    for (const std::string kind : kDrives) {
        SCOPED_TRACE(kind);
        test::TempDir dir;
        const Drive drive(kind, dir);
        if (!drive.ready) GTEST_SKIP() << "no " << kind << " here";
        const std::string fault = "cd '" + dir.str() +
                                  "' && strace -f -o /dev/null -e inject=" + drive.renaming_call() +
                                  ":error=EIO:when=3 " KESTOVA_BATCH_RUNNER " ";
        EXPECT_NE(output_of(fault + "'" + drive.at.string() + "' p 2>/dev/null")
                      .find("renamed 2, failed 0, untouched 3, drive gone 1"),
                  std::string::npos);
        std::size_t renamed = 0;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            if (fs::exists(drive.at / (std::string("p_") + name)))
                ++renamed;
            else
                fs::rename(drive.at / name, drive.at / (std::string("p_") + name));
        }
        EXPECT_EQ(renamed, 2u);
        EXPECT_NE(output_of(fault + "--undo '" + drive.at.string() + "' p a b c d e 2>/dev/null")
                      .find("undone 2, failed 0, untouched 3, drive gone 1"),
                  std::string::npos);
    }
}

// The folder alone: the drive gone from under its mount point with no error
// of its own (the files left removed first): a batch and an undo stop.
TEST(DriveGone, TheFolderGoneAloneStopsABatchAndAnUndo) {
    const test::CardReader card_reader;
    for (const std::string kind : kDrives) {
        for (const bool undo : {false, true}) {
            SCOPED_TRACE(kind + (undo ? " undo" : " batch"));
            test::TempDir dir;
            const Drive drive(kind, dir);
            if (!drive.ready) GTEST_SKIP() << "no " << kind << " here";
            const std::string folder = drive.at.string();
            if (!undo) {
                AtFile gone(2, [&] { drive.leave_after_deleting({"c", "d", "e"}); });
                const BatchResult result = rename_batch({folder, "p", "_", {"a", "b", "c", "d", "e"}}, &gone);
                EXPECT_TRUE(result.drive_gone);
                EXPECT_EQ(result.success_count(), 2u);
                EXPECT_EQ(result.untouched, 3u);
                EXPECT_TRUE(result.failed_files.empty());
                continue;
            }
            PathPairs pairs;
            for (const char* name : {"a", "b", "c", "d", "e"}) {
                fs::rename(drive.at / name, drive.at / (std::string("p_") + name));
                pairs.push_back(folder + "/" + name, folder + "/p_" + name);
            }
            // The undo runs from the last pair back: e and d come back first.
            AtFile gone(2, [&] { drive.leave_after_deleting({"p_a", "p_b", "p_c"}); });
            const UndoOutcome outcome = undo_renames(pairs, &gone);
            EXPECT_TRUE(outcome.drive_gone);
            EXPECT_EQ(outcome.success_count, 2u);
            EXPECT_EQ(outcome.untouched, 3u);
            EXPECT_TRUE(outcome.failed_operations.empty());
        }
    }
}

}  // namespace
}  // namespace kestova
#endif
