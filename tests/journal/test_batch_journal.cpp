#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "journal/batch_journal.hpp"
#include "renaming/undo.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class JournalTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string journal = (dir.path() / "kestova_batch.journal").string();
    std::string undo = (dir.path() / "kestova_undo.pkl").string();
    std::string d = (dir.path() / "photos").string();
    PreviewPlan plan{d, "trip", "_", {"a.jpg", "b\xff.jpg"}};
    UndoRecord whole{{{d + "/a.jpg", d + "/trip_a.jpg"}, {d + "/b\xff.jpg", d + "/trip_b\xff.jpg"}}, d, 2};
};

TEST_F(JournalTest, HoldsThePlanInTheRecordsFormat) {
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    EXPECT_EQ(read_file(journal), encode_undo_record(whole));
    EXPECT_FALSE(write_batch_journal((dir.path() / "missing/j").string(), plan, 2));
}

TEST_F(JournalTest, FinishingStoresTheRecordAndRemovesTheJournal) {
    struct Case {
        const char* name;
        UndoRecord record;
        bool whole_plan;
    };
    const Case cases[] = {
        {"every file renamed: the journal becomes the record", whole, true},
        {"some failed: the record is written", UndoRecord{{{d + "/a.jpg", d + "/trip_a.jpg"}}, d, 2}, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(write_batch_journal(journal, plan, 2));
        dir.write("kestova_undo.pkl", "older record");
        EXPECT_TRUE(finish_batch_journal(journal, undo, c.record, c.whole_plan)) << c.name;
        EXPECT_FALSE(fs::exists(journal)) << c.name;
        EXPECT_EQ(load_undo_record(undo).record, c.record) << c.name;
    }
}

TEST_F(JournalTest, ARecordThatCannotBeStoredKeepsTheJournalForTheNextStart) {
    ASSERT_TRUE(write_batch_journal(journal, plan, 2));
    fs::create_directory(undo);  // no record file can go there
    EXPECT_FALSE(finish_batch_journal(journal, undo, UndoRecord{{}, d, 2}, false));
    EXPECT_TRUE(fs::exists(journal));
}

// What was carried out: the new name is there and the old one is not, each
// entry taken as itself, links not followed.
TEST_F(JournalTest, CarriedOutPairsAreThoseWhoseNewNameAloneExists) {
    dir.write("photos/trip_done", "renamed");
    dir.write("photos/not_yet", "waiting");
    dir.write("photos/taken", "mine");
    dir.write("photos/trip_taken", "someone else's");
    fs::create_symlink("nowhere", dir.path() / "photos/trip_link");
    fs::create_symlink("nowhere", dir.path() / "photos/old_link");
    const UndoRecord journal_record{{{d + "/done", d + "/trip_done"},
                                     {d + "/not_yet", d + "/trip_not_yet"},
                                     {d + "/taken", d + "/trip_taken"},
                                     {d + "/link", d + "/trip_link"},
                                     {d + "/old_link", d + "/trip_old_link"}},
                                    d,
                                    5};
    const auto done = carried_out(journal_record);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, (UndoRecord{{{d + "/done", d + "/trip_done"}, {d + "/link", d + "/trip_link"}}, d, 5}));
    EXPECT_FALSE(carried_out(UndoRecord{{{d + "/not_yet", d + "/trip_not_yet"}}, d, 1}));
}

// The real batch in a process of its own, killed at a random moment, many
// times: the recovered record holds exactly the renamed files, and undoing it
// gives every file its name back, none lost or overwritten.
TEST(JournalKill, ABatchKilledAnywhereIsUndoneWhole) {
    std::mt19937 random(20261216);
    constexpr int kFiles = 400;
    for (int round = 0; round < 30; ++round) {
        test::TempDir dir;
        const fs::path photos = dir.path() / "photos";
        for (int i = 0; i < kFiles; ++i)
            dir.write("photos/f" + std::to_string(i), "content " + std::to_string(i));
        fs::create_directories(photos / "trip_f7");  // one rename that must fail
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(4);
            ::execl(KESTOVA_BATCH_RUNNER, KESTOVA_BATCH_RUNNER, photos.c_str(), "trip", nullptr);
            ::_exit(5);
        }
        ::close(ready[1]);
        char line[16];
        ASSERT_GT(::read(ready[0], line, sizeof line), 0) << "the runner did not start";
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // Recovery as at start-up: a journal left means the batch was cut off.
        const std::string journal = (dir.path() / "kestova_batch.journal").string();
        std::optional<UndoRecord> record;
        if (fs::exists(journal)) {
            const UndoLoad loaded = load_undo_record(journal);
            ASSERT_TRUE(loaded.record) << loaded.error.value_or("");
            record = carried_out(*loaded.record);
        } else {
            record = load_undo_record((dir.path() / "kestova_undo.pkl").string()).record;
        }
        std::map<std::string, std::string> renamed;
        for (const auto& entry : fs::directory_iterator(photos)) {
            const std::string name = entry.path().filename();
            if (name.starts_with("trip_") && name != "trip_f7") renamed[name] = read_file(entry.path());
        }
        const std::size_t recorded = record ? record->operations.size() : 0;
        EXPECT_EQ(recorded, renamed.size()) << "round " << round;
        if (record) undo_renames(record->operations);
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(photos)) {
            const std::string name = entry.path().filename();
            ++files;
            if (name == "trip_f7") {
                EXPECT_TRUE(entry.is_directory());
            } else {
                EXPECT_EQ(read_file(entry.path()), "content " + name.substr(1))
                    << "round " << round << ": " << name;
            }
        }
        EXPECT_EQ(files, kFiles + 1u) << "round " << round;
    }
}

}  // namespace
}  // namespace kestova
