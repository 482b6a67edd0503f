#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include "journal/batch_journal.hpp"
#include "journal/undo_history.hpp"
#include "state/file_io.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

class UndoHistoryTest : public ::testing::Test {
protected:
    UndoHistoryTest() : cwd_(dir.path()) {}

    UndoHistory opened(UndoHistory::StepHook hook = {}) {
        UndoHistory history("kestova_undo.pkl", "kestova_batch.journal", "kestova_history", std::move(hook));
        history.open();
        return history;
    }
    static UndoRecord record_of(const std::string& folder, int pairs) {
        UndoRecord record{{}, folder, pairs};
        for (int i = 0; i < pairs; ++i)
            record.operations.push_back(folder + "/f" + std::to_string(i),
                                        folder + "/p_f" + std::to_string(i));
        return record;
    }
    static HistoryEntry entry_for(const UndoRecord& record) {
        HistoryEntry entry;
        entry.time = 1'700'000'000;
        entry.folder = record.folder;
        entry.prefix = "p";
        entry.connector = "_";
        entry.planned = record.operations.size();
        return entry;
    }
    void add(UndoHistory& history, const UndoRecord& record) {
        ASSERT_TRUE(history.add_batch(entry_for(record), record, false));
    }
    // Runs the step in a process of its own that a SIGKILL ends at its
    // kill_at-th durable step; true when it ran to its end first.
    static bool run_killed_at(int kill_at, const std::function<void(UndoHistory::StepHook)>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            int steps = 0;
            body([&](std::string_view) {
                if (++steps == kill_at) ::raise(SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status);
    }
    // Every entry the index lists has its file, and no file lies there unlisted.
    void expect_whole(UndoHistory& history) {
        std::size_t files = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator("kestova_history", ec); !ec && it != fs::directory_iterator();
             ++it)
            files += it->path().filename() != "index.json";
        std::size_t listed = 0;
        for (const HistoryEntry& e : history.entries()) {
            if (history.record_entry() == &e) {
                EXPECT_TRUE(fs::exists("kestova_undo.pkl"));
                continue;
            }
            ++listed;
            EXPECT_TRUE(fs::exists(e.state == EntryState::waiting ? history.journal_of(e.id)
                                                                  : history.entry_file(e.id)))
                << e.id;
        }
        EXPECT_EQ(files, listed);
    }

    test::TempDir dir;

private:
    test::WorkingDirectory cwd_;
};

// Names in no valid encoding, and every field of an entry, come back from the index exactly.
TEST_F(UndoHistoryTest, EveryFieldOfAnEntryComesBackFromTheIndexAndFromItsLine) {
    UndoRecord record{{{"/\xff/a", "/\xff/p\xfe_a"}}, "/\xff", 1};
    HistoryEntry entry = entry_for(record);
    entry.prefix = "p\xfe";
    FolderIdentity identity;
    identity.numbers = FileIdentity{1, 2, 3};
    identity.serial = std::string("\x00\x9c\x31", 3);
    identity.stamped = true;
    identity.stamps.push_back({0, "/\xff/a", "/\xff/p\xfe_a", {5, -6, 7}});
    entry.identity = identity;
    {
        UndoHistory history = opened();
        ASSERT_TRUE(history.add_batch(entry, record, false));
        add(history, record_of("/later", 2));  // moves the first into the folder, with its line
    }
    UndoHistory history = opened();
    ASSERT_EQ(history.entries().size(), 2u);
    const HistoryEntry& first = history.entries()[0];
    EXPECT_EQ(first.folder, entry.folder);
    EXPECT_EQ(first.prefix, entry.prefix);
    EXPECT_EQ(first.identity, entry.identity);
    EXPECT_EQ(history.load(first.id, 1 << 20).record, record);
    fs::remove("kestova_history/index.json");
    UndoHistory rebuilt = opened();
    ASSERT_EQ(rebuilt.entries().size(), 2u);
    EXPECT_EQ(rebuilt.entries()[0], first);
    // The record file holds no line: its entry is described from the record, as an older version's.
    ASSERT_TRUE(rebuilt.record_entry());
    rebuilt.describe_record(*load_undo_record("kestova_undo.pkl").record);
    EXPECT_EQ(rebuilt.record_entry()->folder, "/later");
}

// An older record is its file's first bytes, as the undo record file holds it.
TEST_F(UndoHistoryTest, AnOlderRecordIsTheRecordFileByteForByteThenItsLine) {
    const UndoRecord first = record_of("/a", 3);
    UndoHistory history = opened();
    add(history, first);
    const std::string bytes = test::read_file(dir.path() / "kestova_undo.pkl");
    EXPECT_EQ(bytes, encode_undo_record(first));
    add(history, record_of("/b", 1));
    EXPECT_TRUE(test::read_file(dir.path() / history.entry_file(1)).starts_with(bytes));
    // Undone, the newest goes into the folder and the one before is the record again, byte for byte.
    ASSERT_TRUE(history.mark_undo(2, "kestova_undo.journal"));
    ASSERT_TRUE(history.after_undo(2, {{}, "/b", 0}, 1, "kestova_undo.journal"));
    EXPECT_EQ(test::read_file(dir.path() / "kestova_undo.pkl"), bytes);
    EXPECT_EQ(history.record_entry()->id, 1u);
    EXPECT_EQ(history.find(2)->state, EntryState::undone);
    EXPECT_FALSE(fs::exists("kestova_undo.journal"));
}

// A kill at every durable step of the steps a start or a batch takes on
// the history: the next start lists every entry with its file.
TEST_F(UndoHistoryTest, AKillAtEveryStepOfKeepingDroppingAndRecoveringLosesNoEntry) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void(UndoHistory&)> step;
        std::function<void(UndoHistory&)> check;
    };
    const std::string journal = encode_undo_record(record_of("/away", 2));
    const Case cases[] = {
        {"a kept journal becomes an entry",
         [&] { ASSERT_TRUE(replace_file("kestova_batch.journal", journal)); },
         [](UndoHistory& h) { h.keep_journal(HistoryEntry{}); },
         [&](UndoHistory& h) {
             const bool kept = !h.entries().empty();
             EXPECT_NE(kept, fs::exists("kestova_batch.journal"));
             if (kept) {
                 EXPECT_EQ(test::read_file(h.journal_of(h.entries()[0].id)), journal);
             }
         }},
        {"a kept journal is recovered",
         [&] {
             ASSERT_TRUE(replace_file("kestova_batch.journal", journal));
             UndoHistory h = opened();
             ASSERT_TRUE(h.keep_journal(HistoryEntry{}));
         },
         [](UndoHistory& h) { h.journal_recovered(1, record_of("/away", 1)); },
         [](UndoHistory& h) {
             ASSERT_EQ(h.entries().size(), 1u);
             const HistoryEntry& e = h.entries()[0];
             EXPECT_TRUE(e.state == EntryState::waiting || e.state == EntryState::undoable);
             if (e.state == EntryState::undoable) {
                 EXPECT_EQ(h.load(e.id, 1 << 20).record, record_of("/away", 1));
             }
         }},
        {"the oldest goes past a hundred",
         [&] {
             UndoHistory h = opened();
             for (int i = 0; i < 100; ++i) add(h, record_of("/d" + std::to_string(i), 1));
         },
         [&](UndoHistory& h) { h.add_batch(entry_for(record_of("/new", 1)), record_of("/new", 1), false); },
         [](UndoHistory& h) {
             // Only the oldest may have gone, and at most a hundred and one are left.
             std::set<NativeString> folders;
             for (const HistoryEntry& e : h.entries()) folders.insert(e.folder);
             for (int i = 1; i < 100; ++i) EXPECT_TRUE(folders.contains("/d" + std::to_string(i))) << i;
             EXPECT_LE(h.entries().size(), 101u);
         }},
    };
    for (const Case& c : cases) {
        for (int kill_at = 1;; ++kill_at) {
            SCOPED_TRACE(std::string(c.name) + ", killed at step " + std::to_string(kill_at));
            for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
            c.before();
            const bool finished = run_killed_at(kill_at, [&](UndoHistory::StepHook hook) {
                UndoHistory h = opened(std::move(hook));
                c.step(h);
            });
            UndoHistory h = opened();
            h.settle();
            c.check(h);
            expect_whole(h);
            if (finished) break;
        }
    }
}

}  // namespace
}  // namespace kestova
