#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "app/preview_area.hpp"
#include "app/progress_window.hpp"
#include "app/status_label.hpp"
#include "app_fixture.hpp"
#include "state/undo_codec.hpp"

namespace kestova {
namespace {

using test::AppFixture;

TEST(Centring, HalvesRoundTowardMinusInfinityAndAreNeverClamped) {
    struct Case {
        int screen_width, screen_height, x, y;
    };
    // Each origin is half of the screen size minus 600 x 500, rounded down. A width of 1365 leaves
    // 765, so 382.5 becomes 382. A width of 599 leaves -1, so -0.5 becomes -1, where plain integer
    // division in C++ would give 0. Negative origins are kept for screens smaller than the window.
    const Case cases[] = {
        {1920, 1080, 660, 290}, {1366, 768, 383, 134}, {1365, 767, 382, 133},
        {1024, 768, 212, 134},  {800, 600, 100, 50},   {600, 500, 0, 0},
        {599, 499, -1, -1},     {597, 497, -2, -2},    {590, 480, -5, -10},
    };
    for (const Case& c : cases) {
        const WindowOrigin origin = centred_origin(c.screen_width, c.screen_height, 600, 500);
        EXPECT_EQ(origin.x, c.x) << c.screen_width << "x" << c.screen_height;
        EXPECT_EQ(origin.y, c.y) << c.screen_width << "x" << c.screen_height;
    }
}

// The seed's size where the screen's available area holds the window, frame
// and all, centred as ever; on a smaller area (a small screen at 200 %, a
// panel), the largest size it holds, placed within it.
TEST(Centring, AWindowLargerThanTheAvailableAreaFitsIt) {
    struct Case {
        QRect screen, available;
        WindowPlace place;
    };
    // The frame adds 16 to the width and 48 to the height, so the usual 600 x 500 window needs 616
    // x 548 in all.
    const QSize frame(16, 48);
    // If the whole window fits at its centred origin, that origin is kept and the frame is left
    // out of the centring: (1024 - 600) / 2 = 212. Otherwise the framed window is centred in the
    // available area. For 683 x 384 the height becomes 384 - 48 = 336 and x becomes (683 - 616) /
    // 2, rounded down to 33. On the second screen the same 33 is added to its left edge, 1920.
    const Case cases[] = {
        {{0, 0, 1024, 768}, {0, 0, 1024, 768}, {212, 134, 600, 500}},
        {{0, 0, 1920, 1080}, {0, 32, 1920, 1048}, {660, 290, 600, 500}},
        {{0, 0, 683, 384}, {0, 0, 683, 384}, {33, 0, 600, 336}},       // 1366 x 768 at 200 %
        {{0, 0, 1024, 600}, {0, 28, 1024, 572}, {212, 50, 600, 500}},  // a panel above: still held whole
        {{0, 0, 1024, 600}, {0, 80, 1024, 520}, {204, 80, 600, 472}},  // a tall panel: smaller, below it
        {{0, 0, 600, 500}, {0, 0, 600, 500}, {0, 0, 584, 452}},
        {{1920, 0, 683, 384}, {1920, 0, 683, 384}, {1953, 0, 600, 336}},  // a second screen
    };
    for (const Case& c : cases) {
        const WindowPlace place = fitted_place(c.screen, c.available, QSize(600, 500), frame);
        EXPECT_EQ(std::tie(place.x, place.y, place.width, place.height),
                  std::tie(c.place.x, c.place.y, c.place.width, c.place.height))
            << c.available.width() << "x" << c.available.height() << " -> " << place.x << "," << place.y
            << " " << place.width << "x" << place.height;
    }
}

class WindowTest : public AppFixture {};

// A status line longer than the window at its usual size: the start (what
// happened) and the end (what to do) stay in sight, the middle is elided, and
// the whole text is its tooltip and the name a screen reader reads.
// A long run's dialog opens over the middle of the window, whole on the
// screen also where the window is partly off it.
TEST_F(WindowTest, AProgressDialogOpensOverTheWindowInsideTheScreen) {
    start();
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    const QRect area = root->screen()->availableGeometry();
    // After its first position the window is moved to the top left corner of the area, then so
    // that only a part is left at the bottom right, then partly out beyond the top left.
    const QPoint corners[] = {root->pos(), area.topLeft(), area.bottomRight() - QPoint(200, 150),
                              area.topLeft() - QPoint(300, 200)};
    for (const QPoint& corner : corners) {
        root->move(corner);
        // Lets the move take effect before the dialog takes its position from the window.
        QCoreApplication::processEvents();
        // With a delay of zero the dialog is expected at the first show(). The object lives for
        // one pass of the loop, so each corner gets a new dialog.
        ProgressWindow progress(root.get(), QStringLiteral("正在重命名文件…"), std::chrono::milliseconds(0));
        progress.show(0, 10);
        auto* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        const QRect box = dialog->frameGeometry();
        const QRect window = root->frameGeometry();
        EXPECT_TRUE(area.contains(box))
            << box.x() << "," << box.y() << " for the window at " << corner.x() << "," << corner.y();
        // Centring can only be asked for when the window is wholly inside the area; elsewhere the
        // dialog has to shift to stay on the screen. The two pixels allow for halves rounded in
        // either direction.
        if (area.contains(window)) {
            EXPECT_LE((box.center() - window.center()).manhattanLength(), 2)
                << box.center().x() << "," << box.center().y() << " for the window at " << corner.x() << ","
                << corner.y();
        }
    }
}

TEST_F(WindowTest, ALongStatusLineShowsItsStartAndItsEnd) {
    // The folder does not exist, which leads to the message about an unreachable folder. The 70
    // letters make that message wider than the window.
    const std::string folder = "/media/lin/" + std::string(70, 'x') + "/第一批";
    // Written before start(), because the unfinished run is noticed at start-up.
    work.write("kestova_batch.journal", encode_undo_record({{{folder + "/a", folder + "/p_a"}}, folder, 1}));
    start();
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    auto* status = find<StatusLabel>("status_label");
    const QString whole =
        QStringLiteral("上次重命名未完成，但文件夹 %1 现在无法访问；连接后重新启动即可恢复撤销记录")
            .arg(QString::fromStdString(folder));
    // The long text must not widen the window; the label has to shorten it instead.
    EXPECT_EQ(root->size(), QSize(600, 500));
    EXPECT_EQ(status->text(), whole);
    const QString shown = status->shown_text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("上次重命名未完成，但文件夹 /media/")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("现在无法访问；连接后重新启动即可恢复撤销记录")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Measures the shortened text in the label's own font, to prove that it really fits and is not
    // clipped.
    EXPECT_LE(status->fontMetrics().horizontalAdvance(shown), status->contentsRect().width());
    EXPECT_LE(status->geometry().right(), root->width());
    EXPECT_EQ(status->toolTip(), whole);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), whole);
    // With KESTOVA_SHOT set to a path, a picture of the window is saved there for viewing. It has
    // no effect on the result.
    if (const char* shot = std::getenv("KESTOVA_SHOT")) root->grab().save(QString::fromLocal8Bit(shot));
}

// A screen lower than the window (run with QT_SCALE_FACTOR=2 on the offscreen
// screen of 800 x 600, as a small laptop at 200 %): the spacing shrinks, the
// out-of-date lines take room only while shown, the preview keeps room for its
// heading and three entries, and every button keeps its own height, the rest
// scrolling. On a screen the window fits, none of that. KESTOVA_SHOT names a
// file for a picture of it.
TEST_F(WindowTest, OnAScreenLowerThanTheWindowNothingIsSqueezed) {
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "海边日落.jpg", "全家福.png", ".DS_Store"})
        work.write(std::string("photos/") + name);
    start();
    root->show();
    const bool low = root->screen()->availableGeometry().height() < 500 + 48;
    EXPECT_EQ(root->findChild<QScrollArea*>("main_scroller") != nullptr, low);
    app->folder_var->set(QStringLiteral("photos"));
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    app->prefix_var->set(QStringLiteral("tripx"));  // out of date: its lines show
    QApplication::processEvents();
    for (const char* name : {"preview_button", "execute_button", "undo_button", "history_button"}) {
        const auto* button = find<QPushButton>(name);
        EXPECT_GE(button->height(), button->sizeHint().height()) << name;
    }
    const int line = app->preview_text->fontMetrics().lineSpacing();
    if (low) {
        EXPECT_GE(app->preview_text->height(), 10 * line);
    }
    EXPECT_TRUE(app->stale_frame->isVisible());
    // Hidden, the lines give their room back on a low screen, and keep it where the window fits.
    const int with_lines = find<QWidget>("main_frame")->minimumSizeHint().height();
    app->prefix_var->set(QStringLiteral("trip"));
    QApplication::processEvents();
    EXPECT_FALSE(app->stale_frame->isVisible());
    const int without_lines = find<QWidget>("main_frame")->minimumSizeHint().height();
    EXPECT_EQ(without_lines < with_lines, low);
    app->prefix_var->set(QStringLiteral("tripx"));
    QApplication::processEvents();
    if (const char* shot = std::getenv("KESTOVA_SHOT")) root->grab().save(QString::fromLocal8Bit(shot));
}

TEST_F(WindowTest, StartsCentredWithEveryControlInItsFirstState) {
    start();
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    EXPECT_EQ(root->windowTitle(), "Kestova v1.0");
    EXPECT_EQ(root->size(), QSize(600, 500));  // not grown or shrunk by the controls
    const QSize screen = root->screen()->size();
    const WindowOrigin origin = centred_origin(screen.width(), screen.height(), 600, 500);
    // pos() includes the frame, so it is the frame's corner that stands at the centred origin
    // computed for the bare 600 x 500.
    EXPECT_EQ(root->pos(), QPoint(origin.x, origin.y));

    EXPECT_EQ(app->folder_entry->text(), "");
    EXPECT_EQ(app->prefix_entry->text(), "");
    EXPECT_EQ(app->custom_connector->text(), "");
    EXPECT_EQ(app->preview_text->toPlainText(), "");
    EXPECT_TRUE(find<QRadioButton>("underscore_radio")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("hyphen_radio")->isChecked());
    EXPECT_EQ(app->connector_var->get(), "_");
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_EQ(find<QLabel>("status_label")->text(), "就绪");
    EXPECT_FALSE(app->preview_info.has_value());
    EXPECT_FALSE(app->last_operation.has_value());
    // Both names are relative, so the files belong to the working directory, which the fixture
    // points at its temporary one.
    EXPECT_EQ(app->config_file, "kestova_config.json");
    EXPECT_EQ(app->undo_file, "kestova_undo.pkl");
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));  // nothing written at start-up
}

TEST_F(WindowTest, TextsAndLabelsAreThoseOfTheWindow) {
    start();
    QStringList buttons;
    for (const char* name :
         {"browse_button", "open_folder_button", "preview_button", "execute_button", "undo_button"})
        buttons << find<QPushButton>(name)->text();
    EXPECT_EQ(buttons, QStringList({"浏览", "打开目录", "生成预览", "执行修改", "撤销上次操作"}));
    EXPECT_EQ(find<QRadioButton>("underscore_radio")->text(), "下划线 _");
    EXPECT_EQ(find<QRadioButton>("hyphen_radio")->text(), "中划线 -");

    // Every field is named by its label for screen readers.
    const std::pair<const char*, QWidget*> buddies[] = {
        {"文件夹位置:", app->folder_entry},
        {"前缀:", app->prefix_entry},
        {"连接符:", find<QRadioButton>("underscore_radio")},
        {"自定义:", app->custom_connector},
        {"预览 (绿色高亮显示修改后的文件名):", app->preview_text},
    };
    // Labels are found by their visible text, so a changed text fails at the assertion below
    // instead of comparing the wrong label.
    for (const auto& [text, buddy] : buddies) {
        QLabel* label = nullptr;
        for (QLabel* candidate : root->findChildren<QLabel*>())
            if (candidate->text() == QString::fromUtf8(text)) label = candidate;
        ASSERT_NE(label, nullptr) << text;
        EXPECT_EQ(label->buddy(), buddy) << text;
    }
}

// Screen readers name a field by its accessible name; a label's buddy inside
// another frame is not found, so every field carries its own.
TEST_F(WindowTest, EveryFieldHasAnAccessibleName) {
    start();
    root->show();
    // These names are checked apart from the labels: they have no colon, and the one for the
    // custom field says more than its label does.
    const std::pair<const char*, const char*> fields[] = {{"folder_entry", "文件夹位置"},
                                                          {"prefix_entry", "前缀"},
                                                          {"custom_connector", "自定义连接符"},
                                                          {"preview_text", "预览"}};
    for (const auto& [name, expected] : fields) {
        QWidget* field = find<QWidget>(name);
        ASSERT_NE(field, nullptr) << name;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(expected)) << name;
    }
}

TEST_F(WindowTest, TextStylesAreGreenAndRedNinePointBold) {
    start();
    EXPECT_EQ(app->highlight.foreground().color(), QColor(0, 128, 0));
    EXPECT_EQ(app->warning.foreground().color(), QColor(255, 0, 0));
    for (const QTextCharFormat* style : {&app->highlight, &app->warning}) {
        EXPECT_EQ(style->fontPointSize(), 9);
        EXPECT_EQ(style->fontWeight(), QFont::Bold);
    }
}

TEST_F(WindowTest, WiderWindowGrowsTheSecondColumnAndTallerOneGrowsNothing) {
    start();
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // The first label found stands for the whole label column.
    auto* label = root->findChildren<QLabel*>().front();
    auto* buttons = find<QWidget>("button_frame");
    auto* status = find<QLabel>("status_label");
    // The order of the values matters to the checks below: 0 to 3 are widths in the growing
    // column, 4 is the label's width, 5 the height of the preview and 6 the centre of the button
    // row.
    const auto measure = [&] {
        return std::vector<int>{app->folder_entry->width(),
                                app->prefix_entry->width(),
                                app->preview_text->width(),
                                status->width(),
                                label->width(),
                                app->preview_text->height(),
                                buttons->geometry().center().x()};
    };
    const auto before = measure();

    root->resize(800, 500);
    QApplication::processEvents();
    const auto wider = measure();
    // The window goes from 600 to 800 pixels, and these four widths must take up all of the 200.
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(wider[i], before[i] + 200) << i;
    EXPECT_EQ(wider[4], before[4]);             // the label column keeps its width
    // The centre moves by half of the 200 extra pixels. One pixel is allowed for rounding.
    EXPECT_NEAR(wider[6], before[6] + 100, 1);  // the buttons stay centred
    // The connector row stays at its preferred width although its column has grown.
    EXPECT_EQ(find<QWidget>("connector_frame")->width(),
              find<QWidget>("connector_frame")->sizeHint().width());

    root->resize(800, 800);
    QApplication::processEvents();
    // The whole vector is compared, so none of the widths, the preview's height or the button
    // position may react to the 300 extra pixels.
    EXPECT_EQ(measure(), wider);  // extra height stays empty below the status line
    EXPECT_LT(status->geometry().bottom() + 100, root->height());
}

TEST_F(WindowTest, PreviewAreaAsksForTwelveLinesAndScrollsWithItsBar) {
    start();
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    const QFontMetrics metrics(app->preview_text->font());
    // Integer division drops a line that is only partly visible, so the result counts whole lines.
    const int visible_lines = app->preview_text->viewport()->height() / metrics.lineSpacing();
    EXPECT_EQ(visible_lines, 12);

    // A hundred lines are far more than the twelve visible ones, so there is something to scroll.
    QString long_text;
    for (int i = 0; i < 100; ++i) long_text += QStringLiteral("line %1\n").arg(i);
    app->preview_text->setPlainText(long_text);
    QApplication::processEvents();
    // The visible bar is a separate widget from the text area's own one, so the two must agree in
    // range and pass on each other's moves. The checks below move first the outer bar, then the
    // inner one.
    auto* bar = find<QScrollBar>("scrollbar");
    QScrollBar* inner = app->preview_text->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->maximum(), inner->maximum());
    bar->setValue(bar->maximum() / 2);
    EXPECT_EQ(inner->value(), bar->maximum() / 2);
    inner->setValue(3);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(app->preview_text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(WindowTest, UndoButtonFollowsTheRecord) {
    start();
    // The record is set directly here, so the button changes only once update_undo_status() has
    // been called.
    app->last_operation = UndoRecord{};
    app->update_undo_status();
    EXPECT_TRUE(app->undo_button->isEnabled());  // a record without pairs counts
    app->last_operation.reset();
    app->update_undo_status();
    EXPECT_FALSE(app->undo_button->isEnabled());
}

}  // namespace
}  // namespace kestova
