// The window started on a folder or on files of it, as a file manager starts
// it: the folder in the field, the prefix focused, the chosen files alone in
// the preview, the check and the batch until the whole folder is asked for;
// an argument that cannot be used said in the status line.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "app/preview_area.hpp"
#include "app_fixture.hpp"
#include "desktop/start_request.hpp"
#include "journal/batch_journal.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;

class StartTest : public test::AppFixture {
protected:
    void SetUp() override {
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", ".secret.jpg"})
            work.write(std::string("photos/") + name, name);
        photos = (work.path() / "photos").string();
    }
    // Starts the window as main does, with the request read from these arguments.
    void start_with(const std::vector<NativeString>& arguments) {
        start();
        root->show();
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        app->take_start_request(read_start_request(arguments));
    }
    QString status() const { return find<QLabel>("status_label")->text(); }
    QString preview() const { return app->preview_text->toPlainText(); }
    std::string photos;
};

TEST_F(StartTest, AFolderArgumentFillsTheFieldFocusesThePrefixAndIsSavedAtOnce) {
    start_with({"file://" + photos});
    EXPECT_EQ(app->folder_entry->text(), QString::fromStdString(photos));
    EXPECT_EQ(QApplication::focusWidget(), app->prefix_entry);
    EXPECT_FALSE(app->whole_folder_button->isVisible());
    EXPECT_NE(test::read_file("kestova_config.json").find(photos), std::string::npos);
    // Typing the prefix and Enter previews the whole folder.
    test::type_text(app->prefix_entry, QStringLiteral("trip"));
    QTest::keyClick(app->prefix_entry, Qt::Key_Return);
    EXPECT_EQ(status(), "预览生成完成，共 3 个文件");
}

TEST_F(StartTest, ChosenFilesAloneArePreviewedCheckedAndRenamedUntilTheWholeFolderIsAsked) {
    start_with({photos + "/b.jpg", photos + "/.secret.jpg"});
    EXPECT_EQ(app->folder_entry->text(), QString::fromStdString(photos));
    ASSERT_TRUE(app->whole_folder_button->isVisible());
    EXPECT_EQ(app->whole_folder_button->text(), "处理整个文件夹");
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    EXPECT_TRUE(preview().contains(QStringLiteral("已选择 2 个文件"))) << preview().toStdString();
    // A chosen hidden file is planned: the user named it.
    ASSERT_TRUE(app->preview_info);
    std::vector<NativeString> planned = app->preview_info->files.to_vector();
    std::sort(planned.begin(), planned.end());  // in the folder's own order
    EXPECT_EQ(planned, (std::vector<NativeString>{".secret.jpg", "b.jpg"}));
    dialogs->answers = {true};
    app->confirm_and_rename();
    EXPECT_TRUE(fs::exists(fs::path(photos) / "trip_b.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(photos) / "trip_.secret.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(photos) / "a.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(photos) / "c.jpg"));
    // The button drops the choice and previews the whole folder.
    QTest::mouseClick(app->whole_folder_button, Qt::LeftButton);
    EXPECT_FALSE(app->whole_folder_button->isVisible());
    EXPECT_FALSE(app->chosen_files);
    EXPECT_FALSE(preview().contains(QStringLiteral("已选择")));
    EXPECT_EQ(app->preview_info->files.size(), 4u);  // trip_ names and a, c; the hidden one left out
}

TEST_F(StartTest, AnotherFolderInTheFieldDropsTheChoice) {
    work.write("other/x.jpg");
    start_with({photos + "/a.jpg"});
    app->folder_var->set(QString::fromStdString((work.path() / "other").string()));
    EXPECT_FALSE(app->chosen_files);
    EXPECT_FALSE(app->whole_folder_button->isVisible());
    app->folder_var->set(QString::fromStdString(photos));
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    EXPECT_EQ(app->preview_info->files.size(), 3u);
}

TEST_F(StartTest, AChosenFileGoneBeforeThePreviewCountsAsMissing) {
    start_with({photos + "/a.jpg", photos + "/b.jpg"});
    fs::remove(fs::path(photos) / "b.jpg");
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    EXPECT_EQ(app->preview_info->files.to_vector(), (std::vector<NativeString>{"a.jpg"}));
    EXPECT_TRUE(preview().contains(QStringLiteral("1 个文件不存在"))) << preview().toStdString();
}

// An argument that cannot be used: the window opens as without one, and the
// status line says why, after what the start's own recovery said.
TEST_F(StartTest, ABadArgumentIsSaidAfterTheRecoverysNote) {
    start_with({photos + "/a.jpg", (work.path() / "elsewhere.jpg").string()});
    EXPECT_EQ(status(),
              "找不到启动参数中的路径: " + QString::fromStdString((work.path() / "elsewhere.jpg").string()));
    EXPECT_FALSE(app->chosen_files);
    EXPECT_TRUE(app->folder_entry->text().isEmpty());
    // A cut batch recovered at this start: its note first.
    const PreviewPlan plan{photos, "p", "_", {"a.jpg"}};
    ASSERT_TRUE(write_batch_journal("kestova_batch.journal", plan, 1));
    fs::rename(fs::path(photos) / "a.jpg", fs::path(photos) / "p_a.jpg");
    start_with({"/dev/null"});
    EXPECT_EQ(status(), QStringLiteral("上次重命名未完成，已恢复 1 个文件的撤销记录；启动参数中的 /dev/null "
                                       "不是文件夹，也不是普通文件"));
    // A folder whose path is no text would be another folder in the field.
    work.write("bytes\xff/x.jpg");
    start_with({(work.path() / "bytes\xff").string()});
    EXPECT_TRUE(status().endsWith(QStringLiteral("含有文件夹栏无法准确表示的字节，未打开")))
        << status().toStdString();
    EXPECT_NE(app->folder_entry->text(), QString::fromStdString((work.path() / "bytes\xff").string()));
}

// A folder handed over by a second start: it waits while a batch runs (its
// plan and its undo stay as they were) and while a dialog is open, then goes
// into the folder field, the preview showing out of date and the prefix focused.
TEST_F(StartTest, AHandedOverFolderWaitsForTheBatchAndTheDialogThenFillsTheField) {
    work.write("other/x.jpg");
    StartRequest other;
    other.kind = StartRequest::Kind::folder;
    other.folder = (work.path() / "other").string();
    start_with({photos});
    app->prefix_var->set(QStringLiteral("trip"));
    app->generate_preview();
    dialogs->before_file = [&](std::size_t done) {
        if (done != 1) return;
        app->take_handed_over(other);
        QTest::qWait(300);  // the window's events go on during the batch
        EXPECT_EQ(app->folder_entry->text(), QString::fromStdString(photos)) << "taken during the batch";
    };
    dialogs->answers = {true};
    app->confirm_and_rename();
    dialogs->before_file = nullptr;
    EXPECT_EQ(app->last_operation->operations.size(), 3u);
    EXPECT_TRUE(fs::exists(fs::path(photos) / "trip_c.jpg"));
    app->generate_preview();  // a preview on screen, of the folder before
    // A dialog open over the window: still waiting.
    QWidget box(root.get(), Qt::Dialog);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QTest::qWait(300);
    EXPECT_EQ(app->folder_entry->text(), QString::fromStdString(photos));
    box.close();
    for (int i = 0; i < 6000 && app->folder_entry->text() == QString::fromStdString(photos); ++i)
        QTest::qWait(10);
    EXPECT_EQ(app->folder_entry->text(), QString::fromStdString(other.folder));
    EXPECT_TRUE(app->stale_frame->isVisible()) << "the preview on screen is of the folder before";
    EXPECT_EQ(QApplication::focusWidget(), app->prefix_entry);
    EXPECT_EQ(app->last_operation->operations.size(), 3u);
}

}  // namespace
}  // namespace kestova
