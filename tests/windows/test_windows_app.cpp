// The window on Windows, under Wine on Qt's offscreen platform: folders with a
// drive letter, backslashes and Chinese names, typed, dropped and remembered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../app/app_fixture.hpp"
#include "app/preview_area.hpp"
#include "journal/batch_journal.hpp"
#include "state/undo_store.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;

// The first name has both a space and Chinese characters, so the tests use it for their
// single-file checks. The number of names is also written into the expected status texts ("3 个文件")
// and the journal test's plan, so adding one means changing those too.
const wchar_t* const kNames[] = {L"海边 日落.jpg", L"IMG_0001.jpg", L"行程单.pdf"};

class WindowsAppTest : public AppFixture {
protected:
    // Each file holds its own name as content, and the folder itself has a Chinese part, so both
    // directory and file names go through the wide-character paths.
    void SetUp() override {
        photos = work.path() / L"照片" / L"2024";
        fs::create_directories(photos);
        for (const wchar_t* name : kNames)
            std::ofstream(photos / name, std::ios::binary) << fs::path(name).string();
    }
    // The folder as a Windows user writes it: a drive letter and backslashes.
    QString folder_text() const { return QString::fromStdWString(photos.native()); }
    QString status() const { return find<QLabel>("status_label")->text(); }
    bool has(const wchar_t* name) const { return fs::exists(photos / name); }

    fs::path photos;
};

TEST_F(WindowsAppTest, TypedFolderPreviewBatchAndUndoWithChineseNames) {
    start();
    root->show();
    // For a path such as C:\x, the two characters after the drive letter are ":\". Without them
    // the rest of the test would not be exercising a drive-letter path.
    ASSERT_EQ(folder_text().mid(1, 2), ":\\");
    app->folder_entry->setFocus();
    test::type_text(app->folder_entry, folder_text());
    test::type_text(app->prefix_entry, QStringLiteral("旅行"));
    app->generate_preview();
    ASSERT_TRUE(app->preview_info);
    EXPECT_TRUE(app->preview_text->toPlainText().contains(QStringLiteral("旅行_海边 日落.jpg")));

    dialogs->answers = {true, true};
    app->confirm_and_rename();
    EXPECT_EQ(status(), "✓ 成功重命名 3 个文件");
    EXPECT_TRUE(has(L"旅行_海边 日落.jpg"));
    EXPECT_FALSE(has(L"海边 日落.jpg"));
    // Full paths joined with a backslash, stored and read back at the next start.
    const UndoLoad record = load_undo_record("kestova_undo.pkl");
    ASSERT_TRUE(record.record);
    bool joined = false;
    // Looks through all operations because the test does not rely on their order; one old path
    // equal to the native wide path is enough.
    for (std::size_t i = 0; i < record.record->operations.size(); ++i)
        joined = joined || record.record->operations.old_path(i).joined() == (photos / kNames[0]).native();
    EXPECT_TRUE(joined);

    // Starting again makes the undo depend on what the rename left on disk.
    start();
    ASSERT_TRUE(app->undo_button->isEnabled());
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_EQ(status(), "✓ 成功撤销 3 个文件");
    for (const wchar_t* name : kNames) EXPECT_TRUE(has(name));
}

TEST_F(WindowsAppTest, SettingsEndLinesInCrLfWithDoubledBackslashes) {
    start();
    app->folder_var->set(folder_text());
    const std::string bytes = test::read_file("kestova_config.json");
    std::string escaped;
    for (const char c : QDir::toNativeSeparators(folder_text()).toStdString())
        escaped += c == '\\' ? "\\\\" : std::string(1, c);
    EXPECT_EQ(bytes, "{\r\n  \"folder\": \"" + escaped +
                         "\",\r\n  \"connector\": \"_\",\r\n  \"custom_connector\": \"\",\r\n  "
                         "\"include_hidden\": \"0\"\r\n}");
    start();
    EXPECT_EQ(app->folder_entry->text(), folder_text());
}

TEST_F(WindowsAppTest, ACutOffBatchIsRecoveredAtTheNextStart) {
    const PreviewPlan plan{photos.native(), L"p", L"_", {kNames[0], kNames[1], kNames[2]}};
    ASSERT_TRUE(write_batch_journal("kestova_batch.journal", plan, 3));
    // The journal lists three files but only this one has its new name, so recovery must count 1,
    // not 3.
    fs::rename(photos / kNames[0], photos / (std::wstring(L"p_") + kNames[0]));  // cut off after one file
    start();
    EXPECT_EQ(status(), "上次重命名未完成，已恢复 1 个文件的撤销记录");
    EXPECT_FALSE(fs::exists("kestova_batch.journal"));
    dialogs->answers = {true};
    app->undo_last_operation();
    EXPECT_TRUE(has(kNames[0]));
}

// A small disk as the working folder (the test command mounts one and names
// it in KESTOVA_SMALL_DISK), nearly full: room for the settings, not for a
// batch's journal or its record. The batch asks the question that says the
// undo dies with the window before it renames anything.
TEST_F(WindowsAppTest, ANearlyFullDiskAsksTheStrongerQuestionBeforeRenaming) {
    const wchar_t* const small = _wgetenv(L"KESTOVA_SMALL_DISK");
    if (small == nullptr || !fs::is_directory(small))
        GTEST_SKIP() << "no small disk mounted (KESTOVA_SMALL_DISK)";
    const fs::path disk = fs::path(small) / L"数据";
    fs::remove_all(disk);
    fs::create_directory(disk);
    const test::WorkingDirectory inside(disk);
    for (int i = 0; i < 1500; ++i)
        std::ofstream(photos / (std::wstring(60, L'长') + std::to_wstring(i) + L".jpg"));
    // The room left: what a file of 48 KiB held, once the rest is taken.
    std::ofstream(disk / L"slack", std::ios::binary) << std::string(48 * 1024, 's');
    {
        std::ofstream filler(disk / L"filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    fs::remove(disk / L"slack");
    start();
    preview_and_run(folder_text(), QStringLiteral("p"), {true, false});
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].title, "无法保存撤销记录");
    EXPECT_TRUE(dialogs->shown[1].text.startsWith(QStringLiteral("无法在当前文件夹中保存撤销记录: ")))
        << dialogs->shown[1].text.toStdString();
    EXPECT_TRUE(has(kNames[0]));
    std::vector<std::wstring> left;
    for (const auto& e : fs::directory_iterator(disk)) left.push_back(e.path().filename().wstring());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{L"filler", L"kestova_config.json"}));
}

TEST_F(WindowsAppTest, ADroppedFolderOrFileGivesTheFolderWithBackslashes) {
    start();
    root->show();
    // The file's parent is the folder itself, so both rounds expect the same text.
    for (const fs::path& dropped : {photos, photos / kNames[1]}) {
        // As Explorer sends it: file:///C:/...
        QMimeData data;
        data.setUrls(
            {QUrl::fromLocalFile(QDir::fromNativeSeparators(QString::fromStdWString(dropped.native())))});
        // Cleared so that the second round cannot pass on the value left by the first.
        app->folder_var->set(QString());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent to the prefix field, so a drop there must still set the folder and not insert text.
        // The events only point to the data, which sendEvent permits because it returns after
        // delivery.
        QApplication::sendEvent(app->prefix_entry, &enter);
        ASSERT_TRUE(enter.isAccepted()) << data.urls().front().toString().toStdString();
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(app->prefix_entry, &drop);
        EXPECT_EQ(app->folder_var->get(), folder_text());
    }
}

}  // namespace
}  // namespace kestova
