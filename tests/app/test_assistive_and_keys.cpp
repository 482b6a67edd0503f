// What a screen reader, voice input and the keyboard alone meet in the window.
#include <gtest/gtest.h>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/history_window.hpp"
#include "app/preview_area.hpp"
#include "app/progress_window.hpp"
#include "app_fixture.hpp"
#include "state/settings.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;

// What the platform does when a screen reader starts or ends: Qt sends events
// to assistive technology only while one is there.
void set_screen_reader(bool running) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(running);
}

// The events assistive technology would be sent, as Qt hands them out.
std::vector<std::pair<QObject*, QAccessible::Event>> announced;
void record_event(QAccessibleEvent* event) { announced.emplace_back(event->object(), event->type()); }

class AssistiveTest : public AppFixture {
protected:
    void SetUp() override {
        for (const char* name : {"a.jpg", "b.jpg"}) work.write(std::string("photos/") + name, name);
        work.write("other/c.jpg", "c");
        announced.clear();
        QAccessible::installUpdateHandler(record_event);
        set_screen_reader(true);
    }
    void TearDown() override {
        set_screen_reader(false);
        QAccessible::installUpdateHandler(nullptr);
    }

    QLabel* status_label() const { return find<QLabel>("status_label"); }
    // A batch with the prefix trip in photos, then one in other.
    void batch_in_each_folder() {
        for (const char* folder : {"photos", "other"}) {
            app->folder_var->set(QString::fromLatin1(folder));
            app->prefix_var->set(QStringLiteral("trip"));
            app->generate_preview();
            dialogs->answers = {true};
            app->confirm_and_rename();
        }
    }
    static QAccessibleInterface* accessible(QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget);
    }
    int name_changes_of(QObject* object) const {
        int count = 0;
        for (const auto& [source, type] : announced)
            count += source == object && type == QAccessible::NameChanged;
        return count;
    }
};

TEST_F(AssistiveTest, TheStatusLineIsReadAsItsOutcomeAndEachChangeIsAnnounced) {
    start();
    root->show();
    announced.clear();
    QAccessibleInterface* status = accessible(status_label());
    EXPECT_EQ(status->text(QAccessible::Name), "就绪");
    EXPECT_EQ(status->text(QAccessible::Description), "状态");

    const auto expect_read = [&](const char* step, const QString& text, int changes) {
        EXPECT_EQ(status_label()->text(), text) << step;
        EXPECT_EQ(status->text(QAccessible::Name), text) << step;
        EXPECT_EQ(name_changes_of(status_label()), changes) << step;
    };
    app->folder_var->set(QStringLiteral("photos"));
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    expect_read("preview", QStringLiteral("预览生成完成，共 2 个文件"), 1);
    dialogs->answers = {true, true};
    app->confirm_and_rename();
    expect_read("batch", QStringLiteral("✓ 成功重命名 2 个文件"), 2);
    app->undo_last_operation();
    expect_read("undo", QStringLiteral("✓ 成功撤销 2 个文件"), 3);
}

// Each outcome, and a preview going out of date as it begins, appears as a
// notification of the window's, which a screen reader speaks wherever the
// focus is (Orca does: tests/smoke/screen_reader.sh).
TEST_F(AssistiveTest, EachOutcomeAndAPreviewGoingOutOfDateAppearAsANotification) {
    start();
    root->show();
    QWidget* announcer = find<QWidget>("announcer");
    ASSERT_TRUE(announcer);
    QAccessibleInterface* notification = accessible(announcer);
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    const auto shown = [&] {
        int count = 0;
        for (const auto& [source, type] : announced)
            count += source == announcer && type == QAccessible::ObjectShow;
        return count;
    };
    announced.clear();
    app->folder_var->set(QStringLiteral("photos"));
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    EXPECT_EQ(notification->text(QAccessible::Name), "预览生成完成，共 2 个文件");
    EXPECT_EQ(shown(), 1);
    app->prefix_var->set(QStringLiteral("tripx"));
    app->prefix_var->set(QStringLiteral("tripxy"));  // still out of date: said once
    EXPECT_TRUE(
        notification->text(QAccessible::Name).startsWith(QStringLiteral("预览已过期，执行修改仍将使用")));
    EXPECT_EQ(shown(), 2);
    app->prefix_var->set(QStringLiteral("trip"));
    dialogs->answers = {true, true};
    app->confirm_and_rename();
    EXPECT_EQ(notification->text(QAccessible::Name), "✓ 成功重命名 2 个文件");
    EXPECT_EQ(shown(), 3);
}

// What a screen reader hears of the new outcomes: new names that cannot be
// used, a batch that renamed nothing (the earlier undo stays, and so does the
// button), an undo whose folder is away.
TEST_F(AssistiveTest, RefusedNamesAKeptUndoAndAnAwayFolderAreHeard) {
    start();
    root->show();
    QAccessibleInterface* status = accessible(status_label());
    app->folder_var->set(QStringLiteral("photos"));
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    dialogs->answers = {true};
    app->confirm_and_rename();
    app->prefix_var->set(QStringLiteral("a/b"));
    app->generate_preview();
    EXPECT_EQ(status->text(QAccessible::Name), "预览生成完成，共 2 个文件，2 个新文件名不能使用");
    EXPECT_TRUE(
        accessible(app->preview_text)->text(QAccessible::Value).contains("个新文件名不能使用，执行时将失败"));
    dialogs->answers = {true};
    app->confirm_and_rename();
    EXPECT_EQ(status->text(QAccessible::Name), "重命名完成: 0 成功, 2 失败");
    QAccessibleInterface* undo = accessible(app->undo_button);
    EXPECT_EQ(undo->text(QAccessible::Name), "撤销上次操作");
    EXPECT_FALSE(undo->state().disabled);
    fs::rename(work.path() / "photos", work.path() / "away");
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_EQ(status->text(QAccessible::Name), "撤销失败");
    EXPECT_FALSE(undo->state().disabled);
}

// A screen reader hears what the undo button would undo, batch after batch
// back through the history, and the outcome of each undo in the status line.
TEST_F(AssistiveTest, TheUndoButtonSaysWhatItWouldUndoThroughTheHistory) {
    start();
    root->show();
    QAccessibleInterface* status = accessible(status_label());
    QAccessibleInterface* undo = accessible(app->undo_button);
    batch_in_each_folder();
    const struct {
        const char* folder;
        int count;
    } walk[] = {{"other", 1}, {"photos", 2}};
    for (const auto& step : walk) {
        const QString said = undo->text(QAccessible::Description);
        EXPECT_TRUE(said.startsWith(QStringLiteral("撤销 20"))) << said.toStdString();
        EXPECT_TRUE(
            said.endsWith(QStringLiteral(" 在 %1 中的重命名（%2 个文件）").arg(step.folder).arg(step.count)))
            << said.toStdString();
        EXPECT_EQ(undo->text(QAccessible::Name), "撤销上次操作");
        dialogs->answers = {true};
        app->undo_last_operation();
        EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("✓ 成功撤销 %1 个文件").arg(step.count));
    }
    EXPECT_TRUE(undo->state().disabled);
    EXPECT_EQ(undo->text(QAccessible::Description), "");
}

// Voice input and screen readers write a field through its accessible
// interface, not by keys: the value follows all the same.
TEST_F(AssistiveTest, TextWrittenThroughTheAccessibleInterfaceReachesTheValue) {
    start();
    root->show();
    app->folder_var->set(QStringLiteral("photos"));
    accessible(app->folder_entry)->setText(QAccessible::Value, QStringLiteral("other"));
    EXPECT_EQ(app->folder_var->get(), "other");
    EXPECT_EQ(load_settings("kestova_config.json").settings.folder, "other");

    auto* editable = accessible(app->prefix_entry)->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    editable->insertText(0, QStringLiteral("trip"));
    EXPECT_EQ(app->prefix_var->get(), "trip");

    accessible(app->custom_connector)->setText(QAccessible::Value, QStringLiteral("~"));
    EXPECT_EQ(app->connector_var->get(), "~");
    EXPECT_EQ(load_settings("kestova_config.json").settings.custom_connector, "~");

    app->generate_preview();  // on the folder written last, not the one before
    ASSERT_TRUE(app->preview_info);
    EXPECT_EQ(app->preview_info->folder_path, "other");
    EXPECT_EQ(app->preview_info->connector, "~");
    EXPECT_TRUE(app->preview_text->toPlainText().contains(QStringLiteral("trip~c.jpg")));
}

// A long run's dialog is followed a few times a second, not at every look
// the run takes at it, and always shows where the run ended.
TEST_F(AssistiveTest, ALongRunsProgressIsAnnouncedAFewTimesASecond) {
    start();
    root->show();
    ProgressWindow progress(root.get(), QStringLiteral("正在重命名文件…"), std::chrono::milliseconds(0));
    constexpr std::size_t kTotal = 300;
    progress.show(0, kTotal);
    announced.clear();
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t done = 1; done <= kTotal; ++done) progress.show(done, kTotal);
    const auto took = std::chrono::steady_clock::now() - began;
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    int values = 0, labels = 0;
    for (const auto& [source, type] : announced) {
        values += qobject_cast<QProgressBar*>(source) != nullptr && type == QAccessible::ValueChanged;
        labels += qobject_cast<QLabel*>(source) != nullptr && type == QAccessible::NameChanged;
    }
    // One every quarter of a second at most, and the end.
    const int most = 1 + static_cast<int>(took / std::chrono::milliseconds(250));
    EXPECT_GE(values, 1);
    EXPECT_LE(values, most);
    EXPECT_LE(labels, most);
    EXPECT_EQ(dialog->labelText(), "正在重命名文件…\n300 / 300");
    EXPECT_EQ(dialog->value(), 300);
}

// The preview's lines reach the screen reader as one new text.
TEST_F(AssistiveTest, APreviewIsAnnouncedAsOneText) {
    for (int i = 0; i < 30; ++i) work.write("many/f" + std::to_string(i), "");
    start();
    root->show();
    app->folder_var->set(QStringLiteral("many"));
    app->prefix_var->set(QStringLiteral("trip"));
    announced.clear();
    app->generate_preview();
    int inserted = 0;
    for (const auto& [source, type] : announced)
        inserted += source == app->preview_text && type == QAccessible::TextInserted;
    // Qt reports the clearing of the earlier text as an insertion too; the
    // 27 lines of the new one, one at a time, were 50 more.
    EXPECT_LE(inserted, 2);
    EXPECT_TRUE(app->preview_text->toPlainText().contains(QStringLiteral("... 还有 5 个文件")));
}

class KeyboardTest : public AssistiveTest {
protected:
    void show_focused() {
        root->show();
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
};

TEST_F(KeyboardTest, TabLeavesThePreviewBothWays) {
    start();
    show_focused();
    app->preview_text->setFocus();
    QTest::keyClick(app->preview_text, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("preview_button"));
    EXPECT_FALSE(app->preview_text->toPlainText().contains(QLatin1Char('\t')));
    app->preview_text->setFocus();
    QTest::keyClick(app->preview_text, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), app->preview_text);
    EXPECT_TRUE(app->preview_text->toPlainText().isEmpty());
}

TEST_F(KeyboardTest, ReturnAndEnterPressAFocusedButton) {
    start();
    show_focused();
    app->folder_var->set(QStringLiteral("photos"));
    app->prefix_var->set(QStringLiteral("trip"));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        app->preview_info.reset();
        button("preview_button")->setFocus();
        QTest::keyClick(button("preview_button"), key);
        EXPECT_TRUE(app->preview_info) << key;
    }
    dialogs->answers = {false};
    button("execute_button")->setFocus();
    QTest::keyClick(button("execute_button"), Qt::Key_Return);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "确认操作");
}

TEST_F(KeyboardTest, ReturnInThePrefixOrConnectorFieldRunsThePreview) {
    start();
    show_focused();
    app->folder_var->set(QStringLiteral("photos"));
    for (QLineEdit* field : {app->prefix_entry, app->custom_connector}) {
        app->preview_info.reset();
        field->setFocus();
        test::type_text(field, QStringLiteral("x"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(app->preview_info) << field->objectName().toStdString();
    }
    EXPECT_EQ(app->preview_info->prefix, "x");
    EXPECT_EQ(app->preview_info->connector, "x");
}

// Enter in the folder field previews too; Up and Down move between the
// connectors as Left and Right do, and each says it is the connector.
TEST_F(KeyboardTest, EnterInTheFolderFieldPreviewsAndUpDownChooseTheConnector) {
    start();
    show_focused();
    app->prefix_var->set(QStringLiteral("p"));
    app->folder_entry->setFocus();
    test::type_text(app->folder_entry, QStringLiteral("photos"));
    QTest::keyClick(app->folder_entry, Qt::Key_Return);
    ASSERT_TRUE(app->preview_info);
    EXPECT_EQ(app->preview_info->folder_path, "photos");

    auto* underscore = find<QRadioButton>("underscore_radio");
    auto* hyphen = find<QRadioButton>("hyphen_radio");
    EXPECT_EQ(underscore->accessibleDescription(), "连接符");
    underscore->setFocus();
    QTest::keyClick(underscore, Qt::Key_Down);
    EXPECT_TRUE(hyphen->isChecked());
    EXPECT_EQ(app->connector_var->get(), "-");
    QTest::keyClick(hyphen, Qt::Key_Up);
    EXPECT_TRUE(underscore->isChecked());
    EXPECT_EQ(app->connector_var->get(), "_");
}

// One stray key in a folder field whose text is all selected would replace the folder.
TEST_F(KeyboardTest, AfterABatchAndAnUndoTheFocusIsOnThePreviewButton) {
    start();
    show_focused();
    app->folder_var->set(QStringLiteral("photos"));
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    dialogs->answers = {true, true};
    button("execute_button")->setFocus();
    QTest::keyClick(button("execute_button"), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), button("preview_button"));
    ASSERT_TRUE(app->undo_button->isEnabled());
    app->undo_button->setFocus();
    QTest::keyClick(app->undo_button, Qt::Key_Return);
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), button("preview_button"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    EXPECT_EQ(app->folder_var->get(), "photos");
}

// The history window by the keyboard alone: Tab reaches its button beside the
// undo, Space opens it with the list focused, the arrows choose, Enter asks
// the undo's question (no key undoes without it), Tab walks its buttons and
// Escape closes it. The list and its rows have names a screen reader reads.
TEST_F(KeyboardTest, TheHistoryWindowWorksByTheKeyboardAlone) {
    start();
    batch_in_each_folder();
    show_focused();
    button("undo_button")->setFocus();
    QTest::keyClick(button("undo_button"), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button("history_button"));
    EXPECT_EQ(accessible(button("history_button"))->text(QAccessible::Name), "历史记录");
    QTest::keyClick(button("history_button"), Qt::Key_Space);
    HistoryWindow* window = app->history_window;
    ASSERT_TRUE(window && window->isVisible());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(QApplication::focusWidget(), window->list);
    EXPECT_EQ(accessible(window->list)->text(QAccessible::Name), "最近的重命名");
    QTest::keyClick(window->list, Qt::Key_Down);
    EXPECT_EQ(window->list->indexOfTopLevelItem(window->list->currentItem()), 1);
    EXPECT_TRUE(window->list->currentItem()
                    ->data(0, Qt::AccessibleTextRole)
                    .toString()
                    .contains(QStringLiteral("，文件夹 photos，前缀 trip，连接符 _，2 个文件，可撤销")));
    dialogs->shown.clear();
    dialogs->answers = {false};
    QTest::keyClick(window->list, Qt::Key_Return);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "确认撤销");
    EXPECT_TRUE(fs::exists(work.path() / "photos/trip_a.jpg"));
    std::vector<QString> walked;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(walked, (std::vector<QString>{"history_pairs_button", "history_undo_button",
                                            "history_clear_button", "history_close_button"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace kestova
