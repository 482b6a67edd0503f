#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/history_window.hpp"
#include "app/kestova_app.hpp"
#include "support/temp_dir.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

// Holds copies rather than a pointer to the box, because the click that answers the box also
// closes it and the checks run afterwards.
struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
    QSize size;
    bool scrolls = false;
    QString last_row_tooltip;  // what the pointer resting on the last row shows
};

// Sends the help event straight to the viewport, so no real pointer has to rest there. The row is
// scrolled into view first, because its rectangle must lie inside the viewport for the point to
// hit it. A box without a list gives an empty string.
QString tooltip_of_last_row(QListView* list) {
    if (list == nullptr) return {};
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    list->scrollTo(last);
    const QPoint at = list->visualRect(last).center();
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return QToolTip::text();
}

// The box's text as the user reads it: a long list scrolls below the first paragraph.
QString shown_text(QMessageBox* box) {
    // The blank line and the newline after each row rebuild the report in the form in which it was
    // passed in, so a test can compare the result with its own input text.
    auto* details = box->findChild<QListView*>(QStringLiteral("message_details"));
    if (details == nullptr) return box->text();
    QString text = box->text() + "\n\n";
    const QAbstractItemModel* rows = details->model();
    for (int row = 0; row < rows->rowCount(); ++row) text += rows->index(row, 0).data().toString() + "\n";
    return text;
}

// Answers the next real message box, once it is the active modal widget, by
// clicking the button with the given text.
void answer_next_box(const QString& button_text, std::vector<SeenBox>& seen) {
    // The timer has no parent and frees itself once it has met a box; until then it polls every 10
    // ms. It keeps a reference to seen, which must therefore outlive it.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button_text, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Stopped before the box is read or clicked, so that a further tick cannot record the same
        // box twice. Deletion is deferred because this code runs from the timer's own signal.
        timer->stop();
        timer->deleteLater();
        SeenBox s{box->windowTitle(),
                  shown_text(box),
                  {},
                  box->frameGeometry().size(),
                  box->findChild<QListView*>() != nullptr,
                  tooltip_of_last_row(box->findChild<QListView*>())};
        // The text must equal a button's text exactly. With no match nothing is clicked, and since
        // the timer has stopped, the box would stay open and the modal call would not return.
        QPushButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            s.buttons << b->text();
            if (b->text() == button_text) chosen = qobject_cast<QPushButton*>(b);
        }
        seen.push_back(s);
        if (chosen != nullptr) QTest::mouseClick(chosen, Qt::LeftButton);
    });
    timer->start(10);
}

class RealDialogsTest : public ::testing::Test {
protected:
    // The old application goes before its window, since it was built on a raw pointer to that
    // window. The wait matters because focus and key events need a window that is really on the
    // screen.
    void start() {
        app.reset();
        root = std::make_unique<QWidget>();
        app = std::make_unique<KestovaApp>(root.get());
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }
    // The order of the members matters: cwd needs the path of work, and destruction runs
    // backwards, so app goes before root and both go before the directories.
    test::TempDir work;
    test::WorkingDirectory cwd{work.path()};
    std::unique_ptr<QWidget> root;
    std::unique_ptr<KestovaApp> app;
    std::vector<SeenBox> seen;
};

TEST_F(RealDialogsTest, PreviewExecuteRestartUndoThroughTheRealWindow) {
    work.write("photos/a.jpg", "A");
    work.write("photos/b.jpg", "B");
    start();
    app->folder_entry->setFocus();
    QTest::keyClicks(app->folder_entry, QStringLiteral("photos"));
    app->prefix_entry->setFocus();
    QTest::keyClicks(app->prefix_entry, QStringLiteral("trip"));
    QTest::mouseClick(root->findChild<QPushButton*>("preview_button"), Qt::LeftButton);
    // Armed before the click, because the click returns only after the confirmation has been
    // answered.
    answer_next_box(QStringLiteral("是"), seen);
    QTest::mouseClick(root->findChild<QPushButton*>("execute_button"), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "确认操作");
    EXPECT_EQ(seen[0].buttons, (QStringList{"是", "否"}));
    EXPECT_EQ(test::read_file(work.path() / "photos/trip_a.jpg"), "A");
    EXPECT_TRUE(app->undo_button->isEnabled());

    // Nothing is handed over in memory: the folder text and the undo record can only come from
    // what the first run left on disk.
    start();  // a second run in the same working directory
    EXPECT_EQ(app->folder_entry->text(), "photos");
    EXPECT_TRUE(app->undo_button->isEnabled());
    answer_next_box(QStringLiteral("是"), seen);
    QTest::mouseClick(app->undo_button, Qt::LeftButton);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "确认撤销");
    EXPECT_EQ(test::read_file(work.path() / "photos/a.jpg"), "A");
    EXPECT_EQ(test::read_file(work.path() / "photos/b.jpg"), "B");
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_EQ(root->findChild<QLabel*>("status_label")->text(), "✓ 成功撤销 2 个文件");
}

// The history window's boxes are real ones over it: a batch's files in the
// failure box's scrolling list, every line there, and the clearing's question
// with 否 as its default, answered 否.
TEST_F(RealDialogsTest, TheHistoryWindowsBoxesOpenOverIt) {
    for (int i = 0; i < 300; ++i) work.write("photos/IMG_" + std::to_string(i) + ".jpg");
    work.write("other/c.jpg");
    start();
    for (const char* folder : {"photos", "other"}) {
        app->folder_var->set(QString::fromLatin1(folder));
        app->prefix_var->set(QStringLiteral("trip"));
        app->generate_preview();
        answer_next_box(QStringLiteral("是"), seen);
        app->confirm_and_rename();
    }
    QTest::mouseClick(app->history_button, Qt::LeftButton);
    HistoryWindow* window = app->history_window;
    ASSERT_TRUE(window && window->isVisible());
    window->list->setCurrentItem(window->list->topLevelItem(1));
    seen.clear();
    answer_next_box(QStringLiteral("确定"), seen);
    QTest::mouseClick(window->findChild<QPushButton*>("history_pairs_button"), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "这次重命名的文件");
    EXPECT_TRUE(seen[0].scrolls);
    EXPECT_EQ(seen[0].text.count(QStringLiteral(" → trip_IMG_")), 300);
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("\nIMG_42.jpg → trip_IMG_42.jpg\n")));
    answer_next_box(QStringLiteral("否"), seen);
    QTest::mouseClick(window->findChild<QPushButton*>("history_clear_button"), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "清除历史记录");
    EXPECT_EQ(seen[1].buttons, (QStringList{"是", "否"}));
    EXPECT_EQ(app->history->entries().size(), 2u);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(RealDialogsTest, ErrorBoxHasAChineseButtonAndALongListScrollsInsideTheScreen) {
    for (int i = 0; i < 100; ++i) {
        work.write("photos/f" + std::to_string(i));
        work.write("photos/p_f" + std::to_string(i), "taken");
    }
    work.write("photos/free");  // one renamed: the box lists the hundred that failed
    start();
    app->folder_var->set(QStringLiteral("photos"));
    app->prefix_var->set(QStringLiteral("p"));
    app->generate_preview();
    app->preview_info->files.keep_where([](std::size_t, NativeView name) { return !name.starts_with("p_"); });
    answer_next_box(QStringLiteral("是"), seen);
    answer_next_box(QStringLiteral("确定"), seen);
    app->confirm_and_rename();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "部分文件重命名失败");
    EXPECT_EQ(seen[1].buttons, QStringList{"确定"});
    EXPECT_EQ(seen[1].text.count('\n'), 102);  // the text itself is whole
    EXPECT_TRUE(seen[1].scrolls);
    // Inside the screen, also a small one: its list and that list's scroll bar within the box.
    EXPECT_LE(seen[1].size.height(), root->screen()->availableGeometry().height());
    EXPECT_LE(seen[1].size.width(), root->screen()->availableGeometry().width());
}

// A long name must not push its reason out of sight.
TEST_F(RealDialogsTest, ARowOfTheReportShowsItsWholeLine) {
    start();
    QString text = QStringLiteral("成功重命名 0 个文件，失败 100 个文件:\n\n");
    for (int i = 0; i < 100; ++i) text += QStringLiteral("f%1: 文件不存在\n").arg(i);
    // Placed last in the report because the tooltip is read from the last row. At over 300
    // characters, its reason stands at the far end of the line.
    const QString long_line =
        QString(300, QLatin1Char('n')) + QStringLiteral(": 名称含有路径分隔符，不能用作文件名");
    text += long_line + "\n";
    answer_next_box(QStringLiteral("确定"), seen);
    app->dialogs->show_error(QStringLiteral("部分文件重命名失败"), text);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].scrolls);
    EXPECT_EQ(seen[0].last_row_tooltip, long_line);
}

TEST_F(RealDialogsTest, AReportOfTwoHundredThousandFailuresListsEveryLineInsideTheScreen) {
    start();
    QString text = QStringLiteral("成功重命名 0 个文件，失败 200000 个文件:\n\n");
    for (int i = 0; i < 200000; ++i) text += QStringLiteral("f%1: 原因\n").arg(i);
    answer_next_box(QStringLiteral("确定"), seen);
    app->dialogs->show_error(QStringLiteral("部分文件重命名失败"), text);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, text);
    EXPECT_TRUE(seen[0].scrolls);
    EXPECT_LE(seen[0].size.height(), root->screen()->availableGeometry().height());
}

// The real chooser opens at the folder in the field, also when the field
// holds it relative to the working folder; at a folder that is not there it
// opens where it can, and its cancel changes nothing.
TEST_F(RealDialogsTest, TheFolderChooserOpensAtTheFolderInTheField) {
    fs::create_directories(work.path() / "photos" / "2024 春节");
    const QString full = QString::fromStdString((work.path() / "photos" / "2024 春节").string());
    struct Case {
        QString field;
        QString opens_at;  // empty: anywhere
    };
    // The same folder is given as an absolute and as a relative path, then a path whose trailing
    // slash is absent from the reported directory, then a folder that does not exist.
    const Case cases[] = {{full, full},
                          {QStringLiteral("photos/2024 春节"), full},
                          {QString::fromStdString((work.path() / "photos").string()) + "/",
                           QString::fromStdString((work.path() / "photos").string())},
                          {QStringLiteral("/no/such/folder"), QString()}};
    start();
    for (const Case& c : cases) {
        app->folder_var->set(c.field);
        QString opened_at;
        QTimer watch;
        // The chooser blocks browse_folder(), so this timer cancels it from within. It lives on
        // the stack, and each case ends with its own timer gone.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened_at = chooser->directory().absolutePath();
                chooser->reject();
            }
        });
        watch.start(10);
        app->browse_folder();
        if (!c.opens_at.isEmpty()) {
            EXPECT_EQ(opened_at, c.opens_at) << c.field.toStdString();
        }
        // The field keeps its exact spelling after the cancel: a relative path stays relative and
        // a trailing slash stays in place.
        EXPECT_EQ(app->folder_var->get(), c.field);
    }
}

}  // namespace
}  // namespace kestova
