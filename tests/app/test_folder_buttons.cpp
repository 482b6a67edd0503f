#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app_fixture.hpp"
#include "state/settings.hpp"
#include "support/file_writes.hpp"
#include "support/system_text.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;
using test::read_file;

// A launcher of our own first on the search path, recording its arguments.
class FolderButtonsTest : public AppFixture {
protected:
    void SetUp() override {
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        bin = work.path() / "bin";
        fs::create_directory(bin);
        args = work.path() / "args";
        work.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + args.string() + "'\nexit 3\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        default_for_folders("org.gnome.Nautilus.desktop");
        ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
        start();
    }
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

    // What the desktop names as the program for folders.
    void default_for_folders(const std::string& entry) {
        work.write("bin/xdg-mime",
                   "#!/bin/sh\n[ \"$*\" = 'query default inode/directory' ] && echo '" + entry + "'\n");
        fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
    }
    // The arguments the launcher got, each ended by a zero byte.
    std::string launched_with() const { return fs::exists(args) ? read_file(args) : "<not launched>"; }
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    fs::path bin, args;

private:
    std::string old_path_;
};

TEST_F(FolderButtonsTest, PathReachesTheLauncherAsOneArgumentCharacterForCharacter) {
    const std::string name = " odd \"quoted\" 'single'; $(touch pwned) `x` \n line ";
    fs::create_directory(work.path() / name);
    const std::string path = (work.path() / name).string();
    app->folder_var->set(QString::fromStdString(path));
    click("open_folder_button");
    EXPECT_EQ(launched_with(), path + '\0');
    // Its exit status 3: no program takes folders, which the status line says, without a box.
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(find<QLabel>("status_label")->text(), "没有可以显示该文件夹的程序");
    EXPECT_FALSE(fs::exists(work.path() / "pwned"));
    // A launcher that shows it says nothing.
    work.write("bin/xdg-open", "#!/bin/sh\nexit 0\n");
    app->status_var->set(QStringLiteral("就绪"));
    click("open_folder_button");
    EXPECT_EQ(find<QLabel>("status_label")->text(), "就绪");
}

// Kestova's own entry takes folders, and xdg-open falls back to it where no
// default is set: where the default for folders is Kestova or none, 打开目录
// says so and starts nothing.
TEST_F(FolderButtonsTest, OpenFolderNeverStartsKestovaItself) {
    fs::create_directory(work.path() / "photos");
    app->folder_var->set(QString::fromStdString((work.path() / "photos").string()));
    for (const std::string entry : {"kestova.desktop", ""}) {
        default_for_folders(entry);
        app->status_var->set(QStringLiteral("就绪"));
        click("open_folder_button");
        EXPECT_EQ(launched_with(), "<not launched>") << entry;
        EXPECT_EQ(find<QLabel>("status_label")->text(), "没有可以显示该文件夹的程序");
    }
    default_for_folders("thunar.desktop");
    click("open_folder_button");
    EXPECT_EQ(launched_with(), (work.path() / "photos").string() + '\0');
}

TEST_F(FolderButtonsTest, BadFolderTextsAreRefusedAndAFileIsLaunched) {
    const fs::path file = work.write("file.txt");
    // The refusals run before the launch because the args file is not removed in between; an
    // earlier launch would still show in it.
    for (const QString& text :
         {QString(), QStringLiteral("   "), QString::fromStdString((work.path() / "nope").string())}) {
        dialogs->shown.clear();
        app->folder_var->set(text);
        app->open_folder();
        EXPECT_EQ(dialogs->log_text(), "错误: 请先选择有效的文件夹路径\n") << text.toStdString();
        EXPECT_EQ(launched_with(), "<not launched>");
    }
    app->folder_var->set(QString::fromStdString(file.string()));
    app->open_folder();
    EXPECT_EQ(launched_with(), file.string() + '\0');
}

// The folder is there; what is missing is the launcher, and the box says so.
TEST_F(FolderButtonsTest, AMissingLauncherIsNamed) {
    ::setenv("PATH", bin.string().c_str(), 1);
    // PATH now holds bin alone, so with the stub gone no installed xdg-open can be found instead.
    fs::remove(bin / "xdg-open");
    app->folder_var->set(QString::fromStdString(work.str()));
    app->open_folder();
    EXPECT_EQ(dialogs->log_text(), "错误: 无法打开文件夹: 找不到 xdg-open\n");
}

TEST_F(FolderButtonsTest, ChooserStartsAtTheFolderTextAndItsChoiceIsSaved) {
    test::FileWrites writes(work.path(), "kestova_config.json");
    app->folder_var->set(QStringLiteral(" /start here "));
    // Empties the count, so that the zero expected below covers the cancelled chooser alone and
    // not this set.
    writes.take();

    click("browse_button");  // cancelled
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "chooser");
    EXPECT_EQ(dialogs->shown[0].text, " /start here ");
    EXPECT_EQ(app->folder_entry->text(), " /start here ");
    EXPECT_EQ(writes.take(), 0);

    // One choice for each of the next two clicks; the click above had none queued and counted as a
    // cancel.
    dialogs->folders = {QStringLiteral("/photos/新"), QStringLiteral("/photos/新")};
    click("browse_button");
    EXPECT_EQ(app->folder_entry->text(), "/photos/新");
    EXPECT_EQ(writes.take(), 1);
    EXPECT_EQ(load_settings("kestova_config.json").settings.folder, "/photos/新");
    click("browse_button");  // the same folder again is written again
    EXPECT_EQ(writes.take(), 1);
}

}  // namespace
}  // namespace kestova
