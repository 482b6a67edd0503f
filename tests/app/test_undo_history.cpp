#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/history_window.hpp"
#include "app_fixture.hpp"
#include "slow_drive_mount.hpp"
#include "state/undo_store.hpp"
#include "support/card.hpp"
#include "support/unprivileged.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

// Batches in several folders, walked back by the undo button across restarts.
class HistoryTest : public test::AppFixture {
protected:
    fs::path folder(const std::string& name, std::initializer_list<const char*> files) {
        const fs::path at = work.path() / name;
        fs::create_directories(at);
        for (const char* file : files) std::ofstream(at / file) << name << "/" << file;
        return at;
    }
    void batch(const fs::path& at, const char* prefix) {
        app->folder_var->set(QString::fromStdString(at.string()));
        app->prefix_var->set(QString::fromUtf8(prefix));
        app->generate_preview();
        ASSERT_TRUE(app->preview_info);
        // Yes to the batch, and to a drive that cannot refuse a taken name if it asks.
        dialogs->answers = {true, true};
        app->confirm_and_rename();
        dialogs->answers.clear();
    }
    // Clicks the undo button and says yes; the question it asked.
    QString undo() {
        dialogs->shown.clear();
        dialogs->answers = {true, true};
        QTest::mouseClick(app->undo_button, Qt::LeftButton);
        return dialogs->shown.empty() ? QString() : dialogs->shown[0].text;
    }
    static std::vector<std::string> names(const fs::path& at) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(at))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    QString status() const { return app->status_var->get(); }
    // The history window, opened by its button in the main window.
    HistoryWindow* open_history() {
        QTest::mouseClick(app->history_button, Qt::LeftButton);
        return app->history_window;
    }
    // The list's rows, newest first: each cell's text, tab-separated.
    static std::vector<QString> rows(const HistoryWindow* window) {
        std::vector<QString> out;
        for (int i = 0; i < window->list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < window->list->columnCount(); ++c)
                cells << window->list->topLevelItem(i)->text(c);
            out.push_back(cells.join(QLatin1Char('\t')));
        }
        return out;
    }
    void choose_row(HistoryWindow* window, int row) {
        window->list->setFocus();
        QTest::keyClick(window->list, Qt::Key_Home);
        for (int i = 0; i < row; ++i) QTest::keyClick(window->list, Qt::Key_Down);
    }
    void click(HistoryWindow* window, const char* button) {
        QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    static QString folder_line(const fs::path& at) {
        return QString::fromStdString("\n文件夹: " + at.string() + "\n\n");
    }
};

TEST_F(HistoryTest, TheButtonWalksBackThroughBatchesInTwoFoldersAcrossRestarts) {
    const fs::path nikon = folder("101NIKON", {"a.jpg", "b.jpg"}), other = folder("other", {"c.jpg"});
    start();
    batch(nikon, "厦门游");
    start();
    batch(other, "trip");
    start();
    batch(nikon, "x");
    EXPECT_EQ(names(nikon), (std::vector<std::string>{"x_厦门游_a.jpg", "x_厦门游_b.jpg"}));
    start();
    ASSERT_EQ(app->history->entries().size(), 3u);
    const struct {
        fs::path at;
        const char* count;
    } walk[] = {{nikon, "2"}, {other, "1"}, {nikon, "2"}};
    for (const auto& step : walk) {
        SCOPED_TRACE(step.at.string());
        ASSERT_TRUE(app->undo_button->isEnabled());
        // The button says what it would undo, to the mouse and to a screen reader.
        const QString what = app->undo_button->toolTip();
        EXPECT_TRUE(what.startsWith(QStringLiteral("撤销 20"))) << what.toStdString();
        EXPECT_TRUE(what.endsWith(QString::fromStdString(" 在 " + step.at.string() + " 中的重命名（") +
                                  step.count + QStringLiteral(" 个文件）")))
            << what.toStdString();
        EXPECT_EQ(app->undo_button->accessibleDescription(), what);
        const QString question = undo();
        EXPECT_TRUE(question.startsWith(QStringLiteral("确认要撤销对 %1 个文件的修改吗？").arg(step.count) +
                                        folder_line(step.at)))
            << question.toStdString();
        EXPECT_EQ(status(), QStringLiteral("✓ 成功撤销 %1 个文件").arg(step.count));
        start();  // each later undo after a restart
    }
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.pkl"));
    EXPECT_EQ(names(nikon), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(names(other), (std::vector<std::string>{"c.jpg"}));
    for (const HistoryEntry& entry : app->history->entries()) EXPECT_EQ(entry.state, EntryState::undone);
}

// A partial undo keeps its rest as the record; once that is given back too,
// the batch before is next.
TEST_F(HistoryTest, TheKeptRestOfAPartialUndoComesBeforeTheBatchBefore) {
    const fs::path photos = folder("photos", {"a", "b"});
    start();
    batch(photos, "p");
    batch(photos, "q");
    std::ofstream(photos / "p_b") << "taken";  // q_p_b cannot go back for now
    undo();
    EXPECT_EQ(status(), "撤销完成: 1 成功, 1 失败");
    start();
    ASSERT_TRUE(app->last_operation);
    EXPECT_EQ(app->last_operation->operations.size(), 1u);
    EXPECT_TRUE(app->undo_button->toolTip().contains(QStringLiteral("（1 个文件）")));
    fs::remove(photos / "p_b");
    undo();
    EXPECT_EQ(status(), "✓ 成功撤销 1 个文件");
    undo();
    EXPECT_EQ(status(), "✓ 成功撤销 2 个文件");
    EXPECT_EQ(names(photos), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(app->undo_button->isEnabled());
}

// A start of an older version's data folder: its record is the history's one entry.
TEST_F(HistoryTest, AnOlderDataFolderOpensAsAHistoryOfOneEntry) {
    const fs::path photos = folder("photos", {"p_a"});
    const std::string d = photos.string();
    ASSERT_TRUE(save_undo_record("kestova_undo.pkl", {{{d + "/a", d + "/p_a"}}, d, 1}));
    const fs::file_time_type then = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time("kestova_undo.pkl", then);
    start();
    ASSERT_EQ(app->history->entries().size(), 1u);
    const HistoryEntry& entry = app->history->entries()[0];
    EXPECT_EQ(entry.folder, d);
    EXPECT_EQ(entry.state, EntryState::undoable);
    EXPECT_EQ(entry.time, std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::file_clock::to_sys(then).time_since_epoch())
                              .count());
    undo();
    EXPECT_EQ(status(), "✓ 成功撤销 1 个文件");
    EXPECT_EQ(names(photos), (std::vector<std::string>{"a"}));
}

// At most a hundred entries: the oldest go, and the batch says so.
TEST_F(HistoryTest, TheOldestEntriesGoPastAHundredAndTheBatchSaysSo) {
    start();
    for (int i = 0; i <= 100; ++i) batch(folder("d" + std::to_string(i), {"f"}), "p");
    EXPECT_EQ(status(), "✓ 成功重命名 1 个文件；为腾出空间已删除最早的 1 条撤销记录");
    ASSERT_EQ(app->history->entries().size(), 100u);
    EXPECT_EQ(app->history->entries().front().folder, (work.path() / "d1").string());
    EXPECT_FALSE(fs::exists(app->history->entry_file(1)));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(work.path() / "kestova_history"))
        files += entry.path().extension() == ".pkl";
    EXPECT_EQ(files, 99u);  // the newest is the record
    start();
    EXPECT_EQ(app->history->entries().size(), 100u);
    EXPECT_EQ(app->last_operation->folder, (work.path() / "d100").string());
}

// The index can go: every older record carries its own line, and a start
// rebuilds the index from them.
TEST_F(HistoryTest, ALostIndexIsRebuiltFromTheEntries) {
    const fs::path a = folder("a", {"1"}), b = folder("b", {"2"});
    start();
    batch(a, "p");
    batch(b, "q");
    const std::vector<HistoryEntry> before = app->history->entries();
    app.reset();
    fs::remove(work.path() / "kestova_history/index.json");
    start();
    ASSERT_EQ(app->history->entries().size(), 2u);
    EXPECT_EQ(app->history->entries()[0], before[0]);
    EXPECT_EQ(app->last_operation->folder, b.string());
    undo();
    undo();
    EXPECT_EQ(names(a), (std::vector<std::string>{"1"}));
    EXPECT_EQ(names(b), (std::vector<std::string>{"2"}));
}

// A kill at every durable step of a batch's end and of an undo (moving the
// record into the history, its line, the index, the record made of the
// entry before, the undo's mark): the next start loses no entry, undoes
// nothing twice and offers nothing stale. Every name comes back.
TEST_F(HistoryTest, AKillAtEveryDurableStepLosesNoEntryAndUndoesNothingTwice) {
    for (const std::string operation : {"batch", "undo"}) {
        for (int kill_at = 1;; ++kill_at) {
            SCOPED_TRACE(operation + " killed at step " + std::to_string(kill_at));
            for (const auto& entry : fs::directory_iterator(work.path())) fs::remove_all(entry.path());
            const fs::path a = folder("a", {"1", "2"}), b = folder("b", {"3"});
            start();
            batch(a, "p");
            if (operation == "undo") batch(b, "q");
            const std::string outcome = test::in_child([&] {
                int steps = 0;
                std::string last;
                app->history->set_step_hook([&](std::string_view step) {
                    if (++steps == kill_at) ::raise(SIGKILL);
                    last = step;
                });
                if (operation == "batch")
                    batch(b, "q");
                else
                    undo();
                return "finished after " + last;
            });
            const bool finished = outcome.starts_with("finished");
            if (!finished) {
                EXPECT_EQ(outcome, "child failed with status 9: ");
            }
            start();
            EXPECT_TRUE(dialogs->shown.empty()) << dialogs->log_text().toStdString();
            // Walk back: every undo gives its files back whole, none finds them gone.
            int undos = 0;
            while (app->undo_button->isEnabled() && undos < 4) {
                undo();
                EXPECT_TRUE(status().startsWith(QStringLiteral("✓ 成功撤销"))) << status().toStdString();
                ++undos;
            }
            EXPECT_EQ(names(a), (std::vector<std::string>{"1", "2"}));
            EXPECT_EQ(names(b), (std::vector<std::string>{"3"}));
            if (finished) break;
        }
    }
}

// A copy of the renamed card (cp -a) or another card of the same camera in
// the reader: the undo judges the folder by the card's identity first,
// renames nothing there and keeps the entry for the card itself.
TEST_F(HistoryTest, AnUndoWithACopyOrAnotherCardInTheReaderRenamesNothing) {
    const test::CardReader card_reader;
    const fs::path reader = work.path() / "reader", copy = work.path() / "copy";
    const auto name = [](int i) { return "IMG_000" + std::to_string(i) + ".JPG"; };
    for (const std::string type : {"ext4", "exfat"}) {
        SCOPED_TRACE(type);
        const fs::path card_a = work.path() / (type + "-a.img"), card_b = work.path() / (type + "-b.img");
        if (!test::make_image(card_a, type) || !test::make_image(card_b, type)) GTEST_SKIP() << "no mkfs";
        fs::create_directories(reader);
        std::optional<test::Card> card(std::in_place, card_a, reader, type);
        if (!card->in()) GTEST_SKIP() << "no loop devices or FUSE here";
        for (int i = 0; i < 8; ++i) std::ofstream(reader / name(i)) << "card A photo " << i;
        start();
        batch(reader, "厦门游");
        ASSERT_EQ(status(), "✓ 成功重命名 8 个文件");
        fs::remove_all(copy);
        ASSERT_TRUE(test::run_quietly("cp -a '" + reader.string() + "' '" + copy.string() + "'"));
        card.reset();
        const struct {
            const char* what;
            std::function<void()> fill;
        } others[] = {
            {"a copy of the renamed card",
             [&] { test::run_quietly("cp -a '" + copy.string() + "/.' '" + reader.string() + "'"); }},
            {"another card of the same camera holding one new name",
             [&] {
                 for (const auto& e : fs::directory_iterator(reader)) fs::remove_all(e.path());
                 for (int i = 1; i < 8; ++i) std::ofstream(reader / name(i)) << "card B " << i;
                 std::ofstream(reader / ("厦门游_" + name(0))) << "card B, renamed by another Kestova";
             }},
        };
        for (const auto& other : others) {
            SCOPED_TRACE(other.what);
            card.emplace(card_b, reader, type);
            ASSERT_TRUE(card->in());
            for (const auto& e : fs::directory_iterator(reader)) fs::remove_all(e.path());
            other.fill();
            const std::vector<std::string> before = names(reader);
            start();
            undo();
            ASSERT_EQ(dialogs->shown.size(), 2u) << dialogs->log_text().toStdString();
            EXPECT_EQ(dialogs->shown[1].title, "错误");
            EXPECT_TRUE(dialogs->shown[1].text.contains(
                QString::fromStdString("文件夹 " + reader.string() +
                                       " 不是那次重命名所在的文件夹（例如另一张存储卡或一份副本）；"
                                       "没有文件被改动，撤销记录已保留")))
                << dialogs->shown[1].text.toStdString();
            EXPECT_EQ(names(reader), before);
            EXPECT_TRUE(app->undo_button->isEnabled());
            card.reset();
        }
        // The card itself: its files come back.
        card.emplace(card_a, reader, type);
        ASSERT_TRUE(card->in());
        start();
        undo();
        EXPECT_EQ(status(), "✓ 成功撤销 8 个文件");
        EXPECT_EQ(names(reader).front(), name(0));
        app.reset();
        card.reset();
        for (const auto& e : fs::directory_iterator(work.path())) fs::remove_all(e.path());
    }
}

// Two cards, one after the other in the reader at the same place, each
// renamed by its own batch: the button walks back through both, each undone
// only on its own card.
TEST_F(HistoryTest, BatchesOnTwoCardsInOneReaderAreEachUndoneOnTheirOwnCard) {
    const test::CardReader card_reader;
    const fs::path reader = work.path() / "reader", image_a = work.path() / "a.img",
                   image_b = work.path() / "b.img";
    if (!test::make_image(image_a, "ext4") || !test::make_image(image_b, "ext4"))
        GTEST_SKIP() << "no mkfs.ext4";
    fs::create_directories(reader);
    const auto put_in = [&](const fs::path& image) {
        auto card = std::make_unique<test::Card>(image, reader, "ext4");
        return card->in() ? std::move(card) : nullptr;
    };
    const auto photos = [&] {
        std::vector<std::string> found;
        for (const std::string& name : names(reader))
            if (name != "lost+found") found.push_back(name);
        return found;
    };
    auto card = put_in(image_a);
    if (!card) GTEST_SKIP() << "no loop devices here";
    for (const char* name : {"DSC_1.JPG", "DSC_2.JPG"}) std::ofstream(reader / name) << "card A " << name;
    start();
    batch(reader, "a");
    card.reset();  // the first one out, the second in
    card = put_in(image_b);
    ASSERT_TRUE(card);
    for (const char* name : {"DSC_1.JPG", "DSC_2.JPG", "DSC_3.JPG"})
        std::ofstream(reader / name) << "B " << name;
    batch(reader, "b");
    start();
    undo();
    EXPECT_EQ(status(), "✓ 成功撤销 3 个文件");
    // Card B is still in: the first batch's entry renames nothing there and waits.
    undo();
    EXPECT_EQ(status(), "撤销失败");
    EXPECT_EQ(photos(), (std::vector<std::string>{"DSC_1.JPG", "DSC_2.JPG", "DSC_3.JPG"}));
    EXPECT_TRUE(app->undo_button->isEnabled());
    card.reset();
    card = put_in(image_a);
    ASSERT_TRUE(card);
    start();
    undo();
    EXPECT_EQ(status(), "✓ 成功撤销 2 个文件");
    EXPECT_EQ(photos(), (std::vector<std::string>{"DSC_1.JPG", "DSC_2.JPG"}));
    EXPECT_FALSE(app->undo_button->isEnabled());
    app.reset();
}

// An older version's undo cut off while its folder was away leaves an empty
// mark; a batch elsewhere before the folder is back does not take the mark
// for its own: once back, the mark's pairs leave the older entry.
TEST_F(HistoryTest, AnOlderVersionsUndoMarkStaysWithItsRecordThroughANewBatch) {
    const fs::path a = folder("a", {"a", "p_b"}), b = folder("b", {"c"});
    const std::string d = a.string();
    ASSERT_TRUE(
        save_undo_record("kestova_undo.pkl", {{{d + "/a", d + "/p_a"}, {d + "/b", d + "/p_b"}}, d, 2}));
    std::ofstream("kestova_undo.journal");  // p_a was given back, then the undo was cut off
    fs::rename(a, work.path() / "away");
    start();
    batch(b, "q");
    fs::rename(work.path() / "away", a);
    start();
    EXPECT_EQ(status(), "上次撤销未完成，1 个文件已恢复原名，其余 1 个文件仍可撤销");
    undo();
    EXPECT_EQ(status(), "✓ 成功撤销 1 个文件");
    EXPECT_EQ(names(b), (std::vector<std::string>{"c"}));
    undo();
    EXPECT_EQ(status(), "✓ 成功撤销 1 个文件");
    EXPECT_EQ(names(a), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(app->undo_button->isEnabled());
}

// Where nothing tells the folder (no serial, no birth times: a drive
// through FUSE) and its files look changed (the same sizes, other times), the
// undo asks first; no renames nothing and keeps the entry.
TEST_F(HistoryTest, WhereNothingTellsTheFolderAndItsFilesLookChangedTheUndoAsksFirst) {
    const fs::path backing = folder("backing", {"a", "b"}), reader = work.path() / "reader";
    std::optional<test::SlowDrive> drive(std::in_place, backing, reader, 0);
    if (!drive->in()) GTEST_SKIP() << "no FUSE here";
    start();
    batch(reader, "p");
    ASSERT_EQ(status(), "✓ 成功重命名 2 个文件");
    drive.reset();
    for (const char* name : {"p_a", "p_b"})
        fs::last_write_time(backing / name, fs::last_write_time(backing / name) - std::chrono::hours(50));
    drive.emplace(backing, reader, 0);
    ASSERT_TRUE(drive->in());
    start();
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        dialogs->shown.clear();
        dialogs->answers = {true, yes};
        QTest::mouseClick(app->undo_button, Qt::LeftButton);
        ASSERT_EQ(dialogs->shown.size(), 2u) << dialogs->log_text().toStdString();
        EXPECT_EQ(dialogs->shown[1].text,
                  QString::fromStdString("无法确定文件夹 " + reader.string() +
                                         " 是否就是那次重命名所在的文件夹。仍要撤销吗？"));
        EXPECT_EQ(names(backing),
                  yes ? (std::vector<std::string>{"a", "b"}) : (std::vector<std::string>{"p_a", "p_b"}));
        EXPECT_EQ(app->undo_button->isEnabled(), !yes);
    }
}

// Three batches in two folders, seen in the history window newest first, and
// the middle one (the other folder's) undone from the list: the newest stays
// for the undo button.
TEST_F(HistoryTest, TheHistoryWindowUndoesTheChosenBatch) {
    const fs::path nikon = folder("101NIKON", {"a.jpg", "b.jpg"}), other = folder("other", {"c.jpg"});
    start();
    batch(nikon, "厦门游");
    batch(other, "trip");
    batch(nikon, "x");
    HistoryWindow* window = open_history();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_EQ(window->windowTitle(), "历史记录");
    const std::vector<QString> listed = rows(window);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(listed[0].endsWith(QString::fromStdString("\t" + nikon.string() + "\tx\t_\t2\t可撤销")))
        << listed[0].toStdString();
    EXPECT_TRUE(listed[1].endsWith(QString::fromStdString("\t" + other.string() + "\ttrip\t_\t1\t可撤销")));
    EXPECT_TRUE(listed[2].endsWith(QString::fromStdString("\t" + nikon.string() + "\t厦门游\t_\t2\t可撤销")));
    // A screen reader reads a row as one sentence; the folder's tooltip is the whole path.
    const QTreeWidgetItem* middle = window->list->topLevelItem(1);
    EXPECT_TRUE(middle->data(1, Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QString::fromStdString("，文件夹 " + other.string() +
                                                     "，前缀 trip，连接符 _，1 个文件，可撤销")))
        << middle->data(1, Qt::AccessibleTextRole).toString().toStdString();
    EXPECT_EQ(middle->toolTip(1), QString::fromStdString(other.string()));
    // KESTOVA_HISTORY_SHOT names a file for a picture of the window.
    if (const char* shot = std::getenv("KESTOVA_HISTORY_SHOT"))
        window->grab().save(QString::fromLocal8Bit(shot));
    // Its pairs in full, from its own record.
    choose_row(window, 1);
    dialogs->shown.clear();
    click(window, "history_pairs_button");
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "这次重命名的文件");
    EXPECT_TRUE(dialogs->shown[0].text.endsWith(QStringLiteral("\n\nc.jpg → trip_c.jpg\n")))
        << dialogs->shown[0].text.toStdString();
    // Enter on the list undoes the chosen batch, after the undo's own question.
    dialogs->shown.clear();
    dialogs->answers = {true};
    QTest::keyClick(window->list, Qt::Key_Return);
    ASSERT_EQ(dialogs->shown.size(), 1u) << dialogs->log_text().toStdString();
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral("确认要撤销对 1 个文件的修改吗？") +
                                                  folder_line(other)))
        << dialogs->shown[0].text.toStdString();
    EXPECT_EQ(status(), "✓ 成功撤销 1 个文件");
    EXPECT_EQ(names(other), (std::vector<std::string>{"c.jpg"}));
    EXPECT_EQ(names(nikon), (std::vector<std::string>{"x_厦门游_a.jpg", "x_厦门游_b.jpg"}));
    EXPECT_TRUE(rows(window)[1].endsWith("\t已撤销"));
    // The newest is still the undo button's, also after a restart.
    start();
    undo();
    EXPECT_EQ(names(nikon), (std::vector<std::string>{"厦门游_a.jpg", "厦门游_b.jpg"}));
}

// An older batch whose new names a later batch of its folder holds: the
// question names the later ones and undoes them first, newest first; a later
// file that cannot come back (its old name taken meanwhile) stops the run
// before the older batch, which keeps its files.
TEST_F(HistoryTest, AnOlderBatchWhoseNamesALaterOneHoldsIsUndoneAfterIt) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "free");
        for (const auto& entry : fs::directory_iterator(work.path())) fs::remove_all(entry.path());
        // Nine photos: the fifth is none of those whose stamps tell the folder.
        const fs::path nikon = folder("101NIKON", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}),
                       other = folder("other", {"c.jpg"});
        start();
        batch(nikon, "p");
        batch(other, "trip");
        batch(nikon, "q");
        if (blocked) std::ofstream(nikon / "p_e") << "someone else's";
        HistoryWindow* window = open_history();
        choose_row(window, 2);
        dialogs->shown.clear();
        dialogs->answers = {true};
        click(window, "history_undo_button");
        ASSERT_FALSE(dialogs->shown.empty());
        const auto& question = dialogs->shown[0];
        EXPECT_TRUE(question.text.startsWith(QStringLiteral("需要先撤销之后的 1 次重命名: 20")))
            << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(QStringLiteral("的重命名（9 个文件）")));
        EXPECT_TRUE(question.no_by_default);
        EXPECT_EQ(names(other), (std::vector<std::string>{"trip_c.jpg"}));
        if (!blocked) {
            EXPECT_EQ(names(nikon), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
            EXPECT_TRUE(rows(window)[0].endsWith("\t已撤销"));
            EXPECT_TRUE(rows(window)[2].endsWith("\t已撤销"));
        } else {
            EXPECT_EQ(dialogs->shown.back().title, "撤销已停止") << dialogs->log_text().toStdString();
            EXPECT_EQ(names(nikon), (std::vector<std::string>{"p_a", "p_b", "p_c", "p_d", "p_e", "p_f", "p_g",
                                                              "p_h", "p_i", "q_p_e"}));
            EXPECT_TRUE(rows(window)[2].endsWith("\t可撤销")) << rows(window)[2].toStdString();
        }
    }
}

// While the list is open, whether each folder is there and still holds the
// batch's new names is looked up away from the window and filled in.
TEST_F(HistoryTest, TheListSaysWhichFoldersAreAwayOrHoldNoneOfTheNewNames) {
    const fs::path card = folder("card", {"a.jpg"}), other = folder("other", {"c.jpg"});
    start();
    batch(card, "p");
    batch(other, "trip");
    fs::rename(card, work.path() / "away");
    fs::rename(other / "trip_c.jpg", other / "renamed by hand.jpg");
    HistoryWindow* window = open_history();
    const QString at_first = rows(window)[1];
    EXPECT_TRUE(at_first.endsWith("\t可撤销")) << "drawn from the index alone";
    for (int i = 0; i < 6000 && !rows(window)[1].endsWith(QStringLiteral("文件夹现在无法访问")); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(rows(window)[1].endsWith(QStringLiteral("\t文件夹现在无法访问")))
        << rows(window)[1].toStdString();
    EXPECT_TRUE(rows(window)[0].endsWith(QStringLiteral("\t文件夹中没有这次重命名后的文件")))
        << rows(window)[0].toStdString();
    EXPECT_TRUE(window->list->topLevelItem(1)
                    ->data(0, Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral("，可撤销，文件夹现在无法访问")));
}

// A folder whose drive answers slowly (a share far away, here a FUSE drive
// whose every lookup takes a second and a half) never holds the list: it is
// drawn at once, and the other folder's answer comes while that look goes on
// (both folders hold none of their batch's new names now).
TEST_F(HistoryTest, AFolderThatAnswersSlowlyNeverHoldsTheList) {
    const fs::path card = folder("card", {"a.jpg"}), other = folder("other", {"c.jpg"}),
                   share = work.path() / "share";
    start();
    {
        const test::SlowDrive drive(card, share, 0);
        if (!drive.in()) GTEST_SKIP() << "no FUSE here";
        batch(share, "p");
    }
    batch(other, "trip");
    fs::rename(other / "trip_c.jpg", other / "renamed by hand.jpg");
    fs::rename(card / "p_a.jpg", card / "renamed by hand.jpg");
    const test::SlowDrive slow(card, share, 1'500'000);
    ASSERT_TRUE(slow.in());
    HistoryWindow* window = open_history();
    ASSERT_EQ(rows(window).size(), 2u);
    for (int i = 0; i < 6000 && rows(window)[0].endsWith(QStringLiteral("\t可撤销")); ++i) QTest::qWait(10);
    EXPECT_TRUE(rows(window)[0].endsWith(QStringLiteral("\t文件夹中没有这次重命名后的文件")));
    EXPECT_TRUE(rows(window)[1].endsWith(QStringLiteral("\t可撤销"))) << "the slow look still goes on";
    for (int i = 0; i < 3000 && rows(window)[1].endsWith(QStringLiteral("\t可撤销")); ++i) QTest::qWait(10);
    EXPECT_TRUE(rows(window)[1].endsWith(QStringLiteral("\t文件夹中没有这次重命名后的文件")));
}

// Clearing asks first (no by default) and leaves the newest undoable entry,
// with its identity, and no file of the others.
TEST_F(HistoryTest, ClearingLeavesTheNewestUndoableEntryAlone) {
    const fs::path nikon = folder("101NIKON", {"a.jpg"}), other = folder("other", {"c.jpg"});
    start();
    batch(nikon, "p");
    batch(other, "trip");
    batch(nikon, "q");
    HistoryWindow* window = open_history();
    for (const bool yes : {false, true}) {
        dialogs->shown.clear();
        dialogs->answers = {yes};
        click(window, "history_clear_button");
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].title, "清除历史记录");
        EXPECT_TRUE(dialogs->shown[0].no_by_default);
        EXPECT_EQ(app->history->entries().size(), yes ? 1u : 3u);
    }
    EXPECT_EQ(rows(window).size(), 1u);
    EXPECT_EQ(status(), "历史记录已清除");
    const HistoryEntry& kept = app->history->entries().front();
    EXPECT_EQ(kept.prefix, "q");
    EXPECT_TRUE(kept.identity);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(work.path() / "kestova_history"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"index.json"}));
    start();
    EXPECT_EQ(app->history->entries().size(), 1u);
    undo();
    EXPECT_EQ(names(nikon), (std::vector<std::string>{"p_a.jpg"}));
    EXPECT_FALSE(app->undo_button->isEnabled());
}

// An undo started from the list, killed at every durable step: the next
// start finishes it, and every name walks back with no undo repeated.
TEST_F(HistoryTest, AKillDuringAnUndoFromTheListLosesNothing) {
    for (int kill_at = 1;; ++kill_at) {
        SCOPED_TRACE("killed at step " + std::to_string(kill_at));
        for (const auto& entry : fs::directory_iterator(work.path())) fs::remove_all(entry.path());
        const fs::path a = folder("a", {"1", "2"}), b = folder("b", {"3"});
        start();
        batch(a, "p");
        batch(b, "q");
        const std::string outcome = test::in_child([&] {
            int steps = 0;
            app->history->set_step_hook([&](std::string_view) {
                if (++steps == kill_at) ::raise(SIGKILL);
            });
            HistoryWindow* window = open_history();
            choose_row(window, 1);
            dialogs->answers = {true};
            click(window, "history_undo_button");
            return std::string("finished");
        });
        const bool finished = outcome == "finished";
        if (!finished) {
            EXPECT_EQ(outcome, "child failed with status 9: ");
        }
        start();
        EXPECT_TRUE(dialogs->shown.empty()) << dialogs->log_text().toStdString();
        for (int undos = 0; app->undo_button->isEnabled() && undos < 3; ++undos) {
            undo();
            EXPECT_TRUE(status().startsWith(QStringLiteral("✓ 成功撤销"))) << status().toStdString();
        }
        EXPECT_EQ(names(a), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(names(b), (std::vector<std::string>{"3"}));
        if (finished) break;
    }
}

}  // namespace
}  // namespace kestova
