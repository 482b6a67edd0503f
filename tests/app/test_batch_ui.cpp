#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "app/preview_area.hpp"
#include "app_fixture.hpp"
#include "state/instance_lock.hpp"
#include "state/settings.hpp"
#include "state/undo_codec.hpp"
#include "state/undo_store.hpp"
#include "support/card.hpp"
#include "support/loopback_share.hpp"
#include "support/system_text.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;
using test::read_file;

class BatchUiTest : public AppFixture {
protected:
    void SetUp() override {
        photos = work.path() / "photos";
        fs::create_directory(photos);
    }
    void preview(const fs::path& folder, const QString& prefix, const QString& connector = "_") {
        app->folder_var->set(QString::fromStdString(folder.string()));
        app->prefix_var->set(prefix);
        app->connector_var->set(connector);
        app->generate_preview();
        ASSERT_TRUE(app->preview_info.has_value());
    }
    void execute(std::initializer_list<bool> answers) {
        dialogs->answers = answers;
        dialogs->shown.clear();
        app->confirm_and_rename();
    }
    void undo(std::initializer_list<bool> answers) {
        dialogs->answers = answers;
        dialogs->shown.clear();
        app->undo_last_operation();
    }
    QString status() const { return find<QLabel>("status_label")->text(); }
    QStringList shown_titles() const {
        QStringList titles;
        for (const auto& s : dialogs->shown) titles << s.title;
        return titles;
    }
    void write(const std::string& name, const std::string& content) const {
        work.write("photos/" + name, content);
    }
    std::string at(const std::string& name) const { return read_file(photos / name); }
    bool has(const std::string& name) const { return fs::exists(photos / name); }

    fs::path photos;
};

// A connector with a NUL, read from the settings file, is shown with a visible
// sign in the preview, and the batch renames no file to a name cut short there.
TEST_F(BatchUiTest, ANulInTheConnectorIsShownAndNoFileIsRenamedToAShorterName) {
    work.write("kestova_config.json", R"({"folder": "photos", "connector": "a\u0000b"})");
    write("f", "mine");
    start();
    app->prefix_var->set(QStringLiteral("p"));
    app->generate_preview();
    ASSERT_TRUE(app->preview_info.has_value());
    EXPECT_TRUE(app->preview_text->toPlainText().contains(QStringLiteral("pa\u2400bf")));
    execute({true});
    EXPECT_EQ(status(), "重命名完成: 0 成功, 1 失败");
    // The one file failed: the box says it once.
    ASSERT_EQ(shown_titles(), (QStringList{"确认操作", "文件重命名失败"}));
    EXPECT_EQ(dialogs->shown[1].text,
              QStringLiteral("全部 1 个文件重命名失败: ") + QString::fromUtf8(kNulInNameReason));
    EXPECT_EQ(at("f"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(photos), fs::directory_iterator()), 1);
}

// Whatever the fields say after the preview, the question names the folder
// the batch will rename; out of date, it says so first and Enter answers no.
TEST_F(BatchUiTest, TheQuestionNamesItsFolderAndSaysWhenThePreviewIsOutOfDate) {
    const fs::path other = work.path() / "101NIKON";
    fs::create_directory(other);
    work.write("101NIKON/x.jpg", "x");
    const QString folder = QString::fromStdString(photos.string());
    const QString asked = "确认要将 1 个文件重命名吗？\n文件夹: " + folder + "\n\n格式: trip_原文件名";
    struct Case {
        const char* what;
        std::function<void(KestovaApp&)> change;
        QString first_line;
    };
    const Case cases[] = {
        {"nothing changed", [](KestovaApp&) {}, QString()},
        {"another folder typed",
         [&](KestovaApp& a) { a.folder_var->set(QString::fromStdString(other.string())); },
         "预览已过期：将重命名预览时的文件夹 " + folder + "，而不是现在输入的文件夹\n"},
        {"another prefix", [](KestovaApp& a) { a.prefix_var->set(QStringLiteral("旅行")); },
         QStringLiteral("预览已过期：将使用预览时的格式 trip_原文件名，而不是现在输入的\n")},
        {"another connector", [](KestovaApp& a) { a.connector_var->set(QStringLiteral("-")); },
         QStringLiteral("预览已过期：将使用预览时的格式 trip_原文件名，而不是现在输入的\n")},
        {"hidden files asked for", [](KestovaApp& a) { a.include_hidden_box->setChecked(true); },
         QStringLiteral("预览已过期：将重命名预览时列出的文件（不包括隐藏文件），而不是按现在的选择\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(photos)) fs::remove(e.path());
        write("a.jpg", "A");
        start();
        preview(photos, QStringLiteral("trip"));
        c.change(*app);
        execute({false});
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].text.toStdString(), (c.first_line + asked).toStdString());
        EXPECT_EQ(dialogs->shown[0].no_by_default, !c.first_line.isEmpty());
        EXPECT_TRUE(has("a.jpg"));
        execute({true});  // yes renames the preview's folder, by the preview's format
        EXPECT_TRUE(has("trip_a.jpg"));
        EXPECT_TRUE(fs::exists(other / "x.jpg"));
    }
}

// A camera folder with a Mac's and Windows' clutter: only the photos are
// planned, the rest counted; asked for, they are listed first and renamed
// too, and the choice is remembered.
TEST_F(BatchUiTest, HiddenFilesAreLeftAloneUnlessAskedFor) {
    for (const char* name :
         {"IMG_0001.JPG", ".DS_Store", "._IMG_0001.JPG", "Thumbs.db", "desktop.ini", "IMG_0002.JPG"})
        write(name, name);
    start();
    EXPECT_FALSE(app->include_hidden_box->isChecked());
    preview(photos, QStringLiteral("厦门"));
    const QString shown = app->preview_text->toPlainText();
    EXPECT_TRUE(
        shown.startsWith(QStringLiteral("将在文件夹 'photos' 中修改 2 个文件:\n另有 4 个隐藏文件未包括\n\n")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("DS_Store")));
    execute({true});
    EXPECT_EQ(status(), "✓ 成功重命名 2 个文件");
    for (const char* name : {".DS_Store", "._IMG_0001.JPG", "Thumbs.db", "desktop.ini"})
        EXPECT_TRUE(has(name)) << name;
    undo({true});

    // Asked for: saved at once, the preview dims, then the hidden files come first.
    QTest::mouseClick(app->include_hidden_box, Qt::LeftButton, {},
                      QPoint(4, app->include_hidden_box->height() / 2));
    EXPECT_TRUE(app->include_hidden_box->isChecked());
    EXPECT_EQ(load_settings("kestova_config.json").settings.include_hidden, "1");
    app->generate_preview();
    const QString all = app->preview_text->toPlainText();
    EXPECT_TRUE(all.startsWith(QStringLiteral("将在文件夹 'photos' 中修改 6 个文件:\n\n")));
    EXPECT_LT(all.indexOf(QStringLiteral("desktop.ini\n")), all.indexOf(QStringLiteral("IMG_0001.JPG\n  →")));
    EXPECT_FALSE(app->preview_is_stale());
    app->include_hidden_box->setChecked(false);
    EXPECT_TRUE(app->preview_is_stale());
    app->include_hidden_box->setChecked(true);
    execute({true});
    EXPECT_EQ(status(), "✓ 成功重命名 6 个文件");
    EXPECT_TRUE(has("厦门_.DS_Store"));
    start();  // remembered
    EXPECT_TRUE(app->include_hidden_box->isChecked());

    // A folder of nothing but clutter says so, and how to take it.
    for (const auto& e : fs::directory_iterator(photos)) fs::remove(e.path());
    for (const char* name : {".DS_Store", "Thumbs.db"}) write(name, name);
    app->include_hidden_box->setChecked(false);
    app->prefix_var->set(QStringLiteral("厦门"));
    dialogs->shown.clear();
    app->generate_preview();
    EXPECT_EQ(dialogs->log_text(),
              "提示: 选择的文件夹中没有文件（另有 2 个隐藏文件未包括，可勾选“包括隐藏文件”）\n");
}

// The working folder reached through a second mount, as a share of it is:
// sshfs to an sshd of the test's own. No file there gets one of our names.
TEST_F(BatchUiTest, OwnNamesAreKeptOutThroughASecondMountOfTheWorkingFolder) {
    test::TempDir mounts;
    test::LoopbackShare share(work.path());
    if (!share.up()) GTEST_SKIP() << "no sshd and sshfs here";
    ASSERT_TRUE(share.mount_at(mounts.path() / "share"));
    for (const char* name : {"config.json", "undo.pkl"}) work.write(name, name);
    start();
    preview(mounts.path() / "share", QStringLiteral("kestova"));
    execute({true});
    for (const char* name : {"config.json", "undo.pkl"}) EXPECT_EQ(read_file(work.path() / name), name);
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.pkl") &&
                 read_file(work.path() / "kestova_undo.pkl") == "undo.pkl");
    app.reset();
    for (const char* name : {"config.json", "undo.pkl"}) EXPECT_EQ(read_file(work.path() / name), name);
}

// A second run of the same batch is named before it doubles the prefix.
TEST_F(BatchUiTest, NamesThatCarryThePrefixAlreadyAreNamedInThePreview) {
    write("厦门_IMG_0001.JPG", "a");
    write("IMG_0002.JPG", "b");
    start();
    preview(photos, QStringLiteral("厦门"));
    EXPECT_TRUE(app->preview_text->toPlainText().contains(
        QStringLiteral("警告: 有 1 个文件名已带有前缀 厦门_:\n  - 厦门_IMG_0001.JPG\n")));
    execute({true});
    EXPECT_EQ(status(), "✓ 成功重命名 2 个文件");  // named, not refused
}

// A file replaced after the preview by a folder, a link or a FIFO is not
// renamed: it fails with its reason, and the rest go on.
TEST_F(BatchUiTest, OnlyFilesAreRenamedWhateverTookTheirPlaceAfterThePreview) {
    for (const char* name : {"a", "b", "c", "d", "e"}) write(name, name);
    work.write("elsewhere", "target");
    start();
    preview(photos, QStringLiteral("p"));
    fs::remove(photos / "b");
    fs::create_directory(photos / "b");
    fs::remove(photos / "c");
    fs::create_symlink(work.path() / "elsewhere", photos / "c");
    fs::remove(photos / "d");
    ASSERT_EQ(::mkfifo((photos / "d").c_str(), 0644), 0);
    execute({true});
    EXPECT_EQ(status(), "重命名完成: 2 成功, 3 失败");
    ASSERT_EQ(shown_titles(), (QStringList{"确认操作", "部分文件重命名失败"}));
    for (const char* name : {"b", "c", "d"})
        EXPECT_TRUE(dialogs->shown[1].text.contains(QString(name) + " → p_" + name + ": 已不是普通文件\n"))
            << name;
    EXPECT_TRUE(fs::is_directory(photos / "b"));
    EXPECT_TRUE(fs::is_symlink(photos / "c"));
    EXPECT_TRUE(has("p_a") && has("p_e"));
}

// Kestova's own names count in every folder: the working folder on an exFAT
// stick typed in another case (exfat-fuse gives that spelling an inode of its
// own), and any other folder. Its files there are left out and counted; a
// user's file never gets one of those names, so no later save writes over it.
TEST_F(BatchUiTest, OwnNamesAreKeptOutOfEveryBatchWhateverTheSpelling) {
    const test::CardReader card_reader;
    test::TempDir stick_dir;
    const fs::path stick = stick_dir.path() / "stick";
    fs::create_directory(stick);
    if (!test::make_image(stick_dir.path() / "stick.img", "exfat")) GTEST_SKIP() << "no mkfs.exfat";
    const test::Card card(stick_dir.path() / "stick.img", stick, "exfat");
    if (!card.in()) GTEST_SKIP() << "no loop devices or FUSE here";
    fs::create_directory(stick / "Work");
    const test::WorkingDirectory cwd(stick / "Work");
    for (const char* name : {"config.json", "undo.pkl", "photo.jpg"})
        std::ofstream(stick / "Work" / name) << name;
    start();  // its settings are in the folder now
    preview(stick / "WORK", QStringLiteral("kestova"));
    const QString shown = app->preview_text->toPlainText();
    EXPECT_TRUE(shown.contains(
        QStringLiteral("警告: 1 个文件与 Kestova 的数据文件同名，不重命名\n  - kestova_config.json\n")))
        << shown.toStdString();
    execute({true, true});  // and yes to the drive that cannot refuse a taken name
    EXPECT_EQ(status(), "重命名完成: 1 成功, 2 失败");
    for (const char* name : {"config.json", "undo.pkl"}) EXPECT_EQ(read_file(stick / "Work" / name), name);
    EXPECT_EQ(read_file(stick / "Work" / "kestova_photo.jpg"), "photo.jpg");
    app.reset();  // the saves at the end write only our own files
    for (const char* name : {"config.json", "undo.pkl"}) EXPECT_EQ(read_file(stick / "Work" / name), name);

    // Any folder: a copy of a data folder among the photos keeps its names.
    write("kestova_undo.pkl", "a copied record");
    write("a.jpg", "A");
    start();
    preview(photos, QStringLiteral("trip"));
    EXPECT_TRUE(app->preview_text->toPlainText().contains(
        QStringLiteral("警告: 1 个文件与 Kestova 的数据文件同名，不重命名\n  - kestova_undo.pkl\n")));
    execute({true, true});  // and yes to the drive that cannot refuse a taken name
    EXPECT_EQ(status(), "✓ 成功重命名 1 个文件");
    EXPECT_EQ(at("kestova_undo.pkl"), "a copied record");

    // The history's folder reached as a batch's folder: its index and entries are ours too.
    const fs::path history = work.path() / "copy" / "kestova_history";
    fs::create_directories(history);
    for (const char* name :
         {"index.json", "1.pkl", "12.journal", "3.pkl.tmp-0123456789ab", "note.txt", "1.pkl.txt"})
        std::ofstream(history / name) << name;
    preview(history, QStringLiteral("trip"));
    EXPECT_TRUE(app->preview_text->toPlainText().contains(
        QStringLiteral("警告: 4 个文件与 Kestova 的数据文件同名，不重命名\n")))
        << app->preview_text->toPlainText().toStdString();
    EXPECT_EQ(app->preview_info->files.size(), 2u);
}

TEST_F(BatchUiTest, ExecuteWithoutAPlanAsksForAPreview) {
    start();
    execute({});
    EXPECT_EQ(dialogs->log_text(), "错误: 请先生成预览\n");
}

TEST_F(BatchUiTest, ConfirmedBatchRenamesByThePlanAndResetsTheWindow) {
    start();
    write("a.jpg", "A");
    write("b.jpg", "B");
    preview(photos, QStringLiteral(" trip "));
    // Fields edited after the preview do not reach the batch.
    app->prefix_var->set(QStringLiteral("other"));
    app->connector_var->set(QStringLiteral("-"));
    execute({true});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "确认操作");
    // The question says the preview is out of date, names its folder, and Enter answers no.
    EXPECT_EQ(dialogs->shown[0].text,
              "预览已过期：将使用预览时的格式 trip_原文件名，而不是现在输入的\n确认要将 2 "
              "个文件重命名吗？\n文件夹: " +
                  QString::fromStdString(photos.string()) + "\n\n格式: trip_原文件名");
    EXPECT_TRUE(dialogs->shown[0].no_by_default);
    EXPECT_EQ(at("trip_a.jpg"), "A");
    EXPECT_EQ(at("trip_b.jpg"), "B");
    EXPECT_EQ(status(), "✓ 成功重命名 2 个文件");
    EXPECT_TRUE(app->undo_button->isEnabled());
    EXPECT_EQ(app->preview_text->toPlainText(), "");
    EXPECT_FALSE(app->preview_info);
    ASSERT_TRUE(app->last_operation);
    EXPECT_EQ(app->last_operation->original_count, 2);
    EXPECT_EQ(app->last_operation->folder, photos.string());
    std::string error;
    EXPECT_EQ(decode_undo_record(read_file(work.path() / "kestova_undo.pkl"), error), app->last_operation);
    EXPECT_TRUE(fs::exists(work.path() / "kestova_config.json"));  // saved after the batch

    execute({});  // the plan is gone
    EXPECT_EQ(dialogs->shown.back().text, "请先生成预览");
}

TEST_F(BatchUiTest, AnsweringNoChangesNothing) {
    start();
    write("a", "A");
    preview(photos, "p");
    execute({false});
    EXPECT_EQ(at("a"), "A");
    EXPECT_TRUE(app->preview_info);
    EXPECT_FALSE(app->last_operation);
    EXPECT_EQ(status(), "预览生成完成，共 1 个文件");
}

TEST_F(BatchUiTest, FileGoneSinceThePreviewAsksForANewOne) {
    start();
    write("a", "A");
    write("b", "B");
    preview(photos, "p");
    fs::remove(photos / "b");
    execute({false});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "文件已移动");
    EXPECT_EQ(dialogs->shown[0].text, "有 1 个文件不存在，可能已被移动或删除。\n\n是否重新生成预览？");
    EXPECT_TRUE(has("a"));
    execute({false});  // asked again
    EXPECT_EQ(shown_titles(), QStringList{"文件已移动"});

    app->prefix_var->set(QStringLiteral("q"));
    execute({true});  // yes: a new preview from the current fields, nothing renamed
    EXPECT_EQ(shown_titles(), QStringList{"文件已移动"});
    EXPECT_TRUE(has("a"));
    EXPECT_EQ(app->preview_info->prefix, "q");
    EXPECT_EQ(app->preview_info->files, std::vector<NativeString>{"a"});
}

TEST_F(BatchUiTest, LinkWhoseTargetVanishedCountsAsMoved) {
    start();
    write("target", "T");
    fs::create_symlink(photos / "target", photos / "link");
    preview(photos, "p");
    fs::remove(photos / "target");
    execute({false});
    EXPECT_EQ(shown_titles(), QStringList{"文件已移动"});
    EXPECT_TRUE(fs::is_symlink(photos / "link"));
}

TEST_F(BatchUiTest, WholeFolderGoneKeepsTheOldPlan) {
    start();
    write("a", "A");
    preview(photos, "p");
    fs::remove_all(photos);
    execute({true});
    EXPECT_EQ(shown_titles(), (QStringList{"文件已移动", "错误"}));
    EXPECT_EQ(dialogs->shown[1].text, "请选择有效的文件夹路径");
    EXPECT_EQ(app->preview_info->files, std::vector<NativeString>{"a"});
}

TEST_F(BatchUiTest, EveryRenameFailingKeepsTheEarlierRecord) {
    work.write("kestova_undo.pkl", encode_undo_record({{{"/old/a", "/old/x_a"}}, "/old", 1}));
    start();
    for (int i = 0; i < 100; ++i) {
        write("f" + std::to_string(i), "mine");
        write("a_f" + std::to_string(i), "taken");
    }
    preview(photos, "a");
    // The preview also planned the a_f files: keep only the ones that collide.
    auto& files = app->preview_info->files;
    files.keep_where([](std::size_t, NativeView name) { return !name.starts_with("a_"); });
    execute({true});
    EXPECT_EQ(status(), "重命名完成: 0 成功, 100 失败");
    // One reason for every file: said once, not a hundred times.
    ASSERT_EQ(shown_titles(), (QStringList{"确认操作", "文件重命名失败"}));
    EXPECT_EQ(dialogs->shown[1].text,
              QString::fromStdString("全部 100 个文件重命名失败: " + test::system_text(EEXIST)));
    // Nothing was renamed: the batch before keeps its undo, also after a restart.
    const UndoRecord earlier{{{"/old/a", "/old/x_a"}}, "/old", 1};
    EXPECT_EQ(app->last_operation, earlier);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, earlier);
    EXPECT_TRUE(app->undo_button->isEnabled());
    EXPECT_FALSE(fs::exists(work.path() / "kestova_batch.journal"));
    EXPECT_FALSE(app->preview_info);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(at("a_f" + std::to_string(i)), "taken");
}

TEST_F(BatchUiTest, EmptyPlanStillAsksAndRecordsNothing) {
    start();
    app->folder_var->set(QString::fromStdString(photos.string()));
    app->prefix_var->set(QStringLiteral("p"));
    app->connector_var->set(QString());
    app->preview_info = PreviewPlan{photos.string(), "p", "", {}};
    execute({true});
    EXPECT_EQ(dialogs->shown[0].text, "确认要将 0 个文件重命名吗？\n文件夹: " +
                                          QString::fromStdString(photos.string()) + "\n\n格式: p原文件名");
    EXPECT_FALSE(dialogs->shown[0].no_by_default);
    EXPECT_EQ(status(), "✓ 成功重命名 0 个文件");
    EXPECT_FALSE(app->last_operation);
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.pkl"));
    EXPECT_FALSE(fs::exists(work.path() / "kestova_batch.journal"));
}

// Chosen as the working folder, however it is spelt, the folder keeps our own
// files out of the plan: the lock still locks, and the settings, the record,
// a journal kept from an earlier batch and the saves' temporary files keep
// their names.
TEST_F(BatchUiTest, OurOwnFilesAreNeverPartOfABatchInTheWorkingFolder) {
    const std::string kept_journal = encode_undo_record({{{"/away/a", "/away/p_a"}}, "/away", 1});
    const char* const own[] = {"kestova_config.json", "kestova_undo.pkl", "kestova.lock",
                               "kestova_undo.pkl.tmp-0123456789ab"};
    for (const std::string& spelling : {std::string("."), work.path().string(), (photos / "here").string()}) {
        SCOPED_TRACE(spelling);
        for (const auto& entry : fs::directory_iterator(work.path())) fs::remove_all(entry.path());
        fs::create_directories(photos);
        fs::create_directory_symlink(work.path(), photos / "here");
        work.write("kestova_undo.pkl", encode_undo_record({{}, "/x", 0}));
        work.write("kestova_batch.journal", kept_journal);  // its drive is away
        const InstanceLock lock(kLockFileName);
        ASSERT_EQ(lock.state(), InstanceLock::State::held);
        start();
        work.write("kestova_undo.pkl.tmp-0123456789ab", "a save cut off");
        work.write("photo", "P");
        work.write("Kestova_Config.json.bak", "the user's own");
        preview(spelling, "t");
        EXPECT_EQ(status(), "预览生成完成，共 2 个文件");
        // Named in the warning block as left out, never as renamed.
        EXPECT_TRUE(app->preview_text->toPlainText().contains(
            QStringLiteral("个文件与 Kestova 的数据文件同名，不重命名")));
        EXPECT_FALSE(app->preview_text->toPlainText().contains("→ t_kestova"));
        execute({true});
        EXPECT_EQ(shown_titles(), (QStringList{"确认操作"}));
        EXPECT_EQ(status(), "✓ 成功重命名 2 个文件");
        EXPECT_TRUE(fs::exists(work.path() / "t_photo"));
        EXPECT_TRUE(fs::exists(work.path() / "t_Kestova_Config.json.bak"));
        for (const char* name : own) EXPECT_TRUE(fs::exists(work.path() / name)) << name;
        EXPECT_FALSE(fs::exists(work.path() / "t_kestova_batch.journal"));
        EXPECT_FALSE(fs::exists(work.path() / "t_kestova_history"));
        EXPECT_EQ(app->last_operation->operations.size(), 2u);
        // The journal kept for a drive that is away waits in the history, beside this batch's entry.
        ASSERT_EQ(app->history->entries().size(), 3u);
        EXPECT_EQ(app->history->entries()[1].state, EntryState::waiting);
        EXPECT_EQ(read_file(app->history->journal_of(app->history->entries()[1].id)), kept_journal);
        EXPECT_EQ(load_settings("kestova_config.json").settings.folder, spelling);
        // A second Kestova here still finds the folder taken.
        EXPECT_EQ(InstanceLock(kLockFileName).state(), InstanceLock::State::held_elsewhere);
        app.reset();
    }
}

// In the working folder no file is given one of our own names (settings,
// record, journals, lock, their saves' temporary files), or the next save or
// start would write over or remove it; a name that only begins like one of
// ours is renamed like any other. On a stick that ignores case, KESTOVA_undo.pkl
// is our record's name too.
TEST_F(BatchUiTest, NoFileIsGivenOneOfOurOwnNamesInTheWorkingFolder) {
    const test::CardReader card_reader;
    const std::map<std::string, std::string> users = {
        {"undo.pkl", "U"},      {"undo.journal", "J"}, {"config.json.TMP-ACE", "T"},
        {"batch.journal", "B"}, {"undo.pkl.bak", "K"}, {"photo", "P"}};
    for (const std::string drive : {"here", "exfat"}) {
        SCOPED_TRACE(drive);
        test::TempDir stick_dir;
        fs::path folder = work.path();
        std::optional<test::Card> stick;
        if (drive == "exfat") {
            folder = stick_dir.path() / "stick";
            fs::create_directory(folder);
            if (!test::make_image(stick_dir.path() / "stick.img", drive)) GTEST_SKIP() << "no mkfs.exfat";
            stick.emplace(stick_dir.path() / "stick.img", folder, drive);
            if (!stick->in()) GTEST_SKIP() << "no loop devices or FUSE here";
        }
        const test::WorkingDirectory cwd(folder);
        for (const auto& [name, content] : users) std::ofstream(folder / name) << content;
        const QString prefix = drive == "here" ? "kestova" : "KESTOVA";
        const std::string renamed = prefix.toStdString() + "_";
        start();
        preview(".", prefix);
        // Our temporary files' names are lower case: the upper-case one is ours only on the stick.
        const int refused = drive == "here" ? 3 : 4;
        EXPECT_EQ(status(), QStringLiteral("预览生成完成，共 6 个文件，%1 个新文件名不能使用").arg(refused));
        const QString shown = app->preview_text->toPlainText();
        EXPECT_TRUE(
            shown.contains(QStringLiteral("警告: 有 %1 个新文件名不能使用，执行时将失败:\n").arg(refused)));
        EXPECT_TRUE(shown.contains(QString::fromStdString("  - undo.pkl → " + renamed + "undo.pkl: ") +
                                   kOwnNameReason + "\n"));
        if (drive == "exfat")
            execute({true, true});  // and yes to the drive that cannot refuse a taken name
        else
            execute({true});
        EXPECT_EQ(status(), QStringLiteral("重命名完成: %1 成功, %2 失败").arg(6 - refused).arg(refused));
        const QString box = dialogs->shown.back().text;
        for (const char* name : {"undo.pkl", "undo.journal", "batch.journal"})
            EXPECT_TRUE(box.contains(QString::fromUtf8(name) + ": " + kOwnNameReason + "\n")) << name;
        // A restart neither takes a user's file for a cut undo nor clears it away.
        start();
        EXPECT_EQ(status(), "就绪");
        for (const auto& [name, content] : users) {
            const bool moved = name == "photo" || name == "undo.pkl.bak" ||
                               (drive == "here" && name == "config.json.TMP-ACE");
            EXPECT_EQ(read_file(folder / (moved ? renamed + name : name)), content) << name;
        }
        ASSERT_TRUE(app->last_operation);
        EXPECT_EQ(app->last_operation->operations.size(), static_cast<std::size_t>(6 - refused));
        app.reset();
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename() != "photos") fs::remove_all(entry.path());
    }
}

// A journal kept because its drive was away is the only way back for its
// files: it becomes an entry at once, so a batch neither asks about it nor
// replaces it, and a start with its drive back recovers it.
TEST_F(BatchUiTest, AKeptJournalWaitsAsAnEntryThroughLaterBatches) {
    const fs::path away = work.path() / "away";
    const std::string kept = encode_undo_record(
        {{{(away / "a").string(), (away / "p_a").string()}, {(away / "b").string(), (away / "p_b").string()}},
         away.string(),
         2});
    work.write("kestova_batch.journal", kept);
    start();
    EXPECT_TRUE(status().contains("无法访问")) << status().toStdString();
    EXPECT_FALSE(fs::exists(work.path() / "kestova_batch.journal"));
    write("a", "A");
    preview(photos, "t");
    execute({true});
    EXPECT_EQ(shown_titles(), (QStringList{"确认操作"}));
    EXPECT_EQ(status(), "✓ 成功重命名 1 个文件");
    ASSERT_EQ(app->history->entries().size(), 2u);
    const HistoryEntry waiting = app->history->entries()[0];
    EXPECT_EQ(waiting.state, EntryState::waiting);
    EXPECT_EQ(read_file(app->history->journal_of(waiting.id)), kept);
    // Its drive back, with the batch's first file renamed: the next start recovers it.
    fs::create_directory(away);
    work.write("away/p_a", "A");
    work.write("away/b", "B");
    start();
    EXPECT_EQ(status(), "上次重命名未完成，已恢复 1 个文件的撤销记录");
    ASSERT_EQ(app->history->entries().size(), 2u);
    EXPECT_EQ(app->history->entries()[0].state, EntryState::undoable);
    EXPECT_FALSE(fs::exists(app->history->journal_of(waiting.id)));
    // The newest batch is still the one the button undoes first.
    EXPECT_EQ(app->last_operation->folder, photos.string());
}

// A stick pulled during a batch: the batch stops there and says once what
// was renamed and what was left, not one "gone" line per file left; what was
// renamed undoes once the stick is back.
TEST_F(BatchUiTest, AStickPulledDuringABatchStopsItAndKeepsTheUndoOfWhatWasRenamed) {
    const test::CardReader card_reader;
    const fs::path image = work.path() / "stick.img";
    if (!test::make_image(image, "exfat")) GTEST_SKIP() << "no mkfs.exfat";
    std::optional<test::Card> stick(std::in_place, image, photos, "exfat");
    if (!stick->in()) GTEST_SKIP() << "no loop devices or FUSE here";
    for (int i = 0; i < 200; ++i) write("IMG_" + std::to_string(i) + ".JPG", "photo " + std::to_string(i));
    start();
    preview(photos, "trip");
    dialogs->before_file = [&stick](std::size_t done) {
        if (done == 50) stick->pull();
    };
    execute({true, true});  // and yes to the drive that cannot refuse a taken name
    dialogs->before_file = nullptr;
    ASSERT_EQ(shown_titles(), (QStringList{"确认操作", "无法拒绝已占用的文件名", "重命名中断"}));
    const QString box = dialogs->shown[2].text;
    EXPECT_TRUE(
        box.contains(QStringLiteral("已重命名 50 个文件，可以撤销；150 个文件未处理，仍是原来的名字")));
    EXPECT_FALSE(box.contains(QStringLiteral("文件不存在")));
    EXPECT_EQ(status(), "重命名中断: 文件夹已无法访问，成功重命名 50 个文件，150 个文件未处理");
    ASSERT_TRUE(app->last_operation);
    EXPECT_EQ(app->last_operation->operations.size(), 50u);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, app->last_operation);
    // Put back; where the driver's new mount does not show the card yet (a
    // loaded machine), taken out and put in again, as a user would.
    const auto shows_the_card = [&] {
        std::error_code ec;
        std::size_t files = 0;
        for (auto it = fs::directory_iterator(photos, ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            ++files;
        return stick->in() && !ec && files == 200;
    };
    for (int tries = 0; tries < 3 && (tries == 0 || !shows_the_card()); ++tries) {
        stick.reset();
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stick.emplace(image, photos, "exfat");
    }
    ASSERT_TRUE(shows_the_card()) << "the card could not be put back";
    undo({true});
    EXPECT_EQ(status(), "✓ 成功撤销 50 个文件");
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(at("IMG_" + std::to_string(i) + ".JPG"), "photo " + std::to_string(i));
}

// FAT through fusefat fails a rename to a Chinese name and deletes the file on
// the way (its fault: a plain mv does the same). The batch says the file is
// lost and stops at once, so no further file is handed to that driver.
TEST_F(BatchUiTest, ARenameThatLosesTheFileStopsTheBatch) {
    const test::CardReader card_reader;
    const fs::path image = work.path() / "fat.img";
    if (!test::make_image(image, "vfat")) GTEST_SKIP() << "no mkfs.vfat";
    const test::Card card(image, photos, "vfat");
    if (!card.in()) GTEST_SKIP() << "no loop devices or fusefat here";
    // The driver's fault first, seen in a listing (the system's cache still shows the name a while).
    write("probe", "");
    std::error_code ec;
    fs::rename(photos / "probe", photos / "旅行_probe", ec);
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(photos))
        kept = kept || entry.path().filename() == "probe";
    if (!ec || kept) GTEST_SKIP() << "this fusefat keeps the file when it refuses the name";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write(name, name);
    start();
    preview(photos, QStringLiteral("旅行"));
    const std::vector<NativeString> planned = app->preview_info->files.to_vector();
    execute({true, true});  // and yes to the drive that cannot refuse a taken name
    ASSERT_EQ(shown_titles(), (QStringList{"确认操作", "无法拒绝已占用的文件名", "部分文件重命名失败"}));
    EXPECT_EQ(dialogs->shown[2].text,
              QString::fromStdString("成功重命名 0 个文件，失败 1 个文件:\n\n" + planned[0] + " → 旅行_" +
                                     planned[0] +
                                     ": 重命名失败，原文件已不存在\n\n为保护其余文件，重命名已停止: 2 "
                                     "个文件未处理，仍是原来的名字。\n"));
    EXPECT_EQ(status(), "重命名已停止: 成功重命名 0 个文件，1 个失败，2 个文件未处理");
    for (const NativeString& name : {planned[1], planned[2]}) EXPECT_EQ(at(name), name);
}

// Two cards from one camera hold the same names. An undo clicked with the
// other card in the reader finds none of the batch's new names: it renames
// nothing, says why, and keeps the record until the batch's card is back.
TEST_F(BatchUiTest, AnUndoWithAnotherCardInTheReaderRenamesNothingAndKeepsTheRecord) {
    const test::CardReader card_reader;
    const fs::path first = work.path() / "a.img", second = work.path() / "b.img";
    if (!test::make_image(first, "exfat") || !test::make_image(second, "exfat"))
        GTEST_SKIP() << "no mkfs.exfat";
    std::optional<test::Card> card(std::in_place, first, photos, "exfat");
    if (!card->in()) GTEST_SKIP() << "no loop devices or FUSE here";
    const auto name = [](int i) {
        return "IMG_00" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".JPG";
    };
    for (int i = 0; i < 20; ++i) write(name(i), "card A " + std::to_string(i));
    start();
    preview(photos, "trip");
    execute({true, true});  // and yes to the drive that cannot refuse a taken name
    ASSERT_EQ(status(), "✓ 成功重命名 20 个文件");
    const UndoRecord record = *app->last_operation;
    card.reset();
    card.emplace(second, photos, "exfat");
    ASSERT_TRUE(card->in());
    for (int i = 0; i < 20; ++i) write(name(i), "card B " + std::to_string(i));
    undo({true});
    ASSERT_EQ(shown_titles(), (QStringList{"确认撤销", "错误"}));
    EXPECT_TRUE(dialogs->shown[1].text.contains(QStringLiteral("中没有这次重命名后的任何文件")));
    EXPECT_TRUE(dialogs->shown[1].text.contains(QStringLiteral("撤销记录已保留")));
    EXPECT_EQ(status(), "撤销失败");
    EXPECT_EQ(app->last_operation, record);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, record);
    EXPECT_TRUE(app->undo_button->isEnabled());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(at(name(i)), "card B " + std::to_string(i));
    card.reset();
    card.emplace(first, photos, "exfat");
    ASSERT_TRUE(card->in());
    undo({true});
    EXPECT_EQ(status(), "✓ 成功撤销 20 个文件");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(at(name(i)), "card A " + std::to_string(i));
}

// A stick pulled while an undo runs: the undo stops there and says so, and
// every pair not given back stays in the record, also after a restart, to be
// undone once the stick is back.
TEST_F(BatchUiTest, AStickPulledDuringAnUndoKeepsEveryPairNotGivenBack) {
    const test::CardReader card_reader;
    const fs::path image = work.path() / "stick.img";
    if (!test::make_image(image, "exfat")) GTEST_SKIP() << "no mkfs.exfat";
    std::optional<test::Card> stick(std::in_place, image, photos, "exfat");
    if (!stick->in()) GTEST_SKIP() << "no loop devices or FUSE here";
    for (int i = 0; i < 150; ++i) write("IMG_" + std::to_string(i) + ".JPG", "photo " + std::to_string(i));
    start();
    preview(photos, "trip");
    execute({true, true});  // and yes to the drive that cannot refuse a taken name
    ASSERT_EQ(status(), "✓ 成功重命名 150 个文件");
    dialogs->before_file = [&stick](std::size_t done) {
        if (done == 20) stick->pull();
    };
    undo({true});
    dialogs->before_file = nullptr;
    ASSERT_EQ(shown_titles(), (QStringList{"确认撤销", "撤销中断"}));
    EXPECT_TRUE(
        dialogs->shown[1].text.contains(QStringLiteral("已恢复 20 个文件；其余 130 个文件的撤销记录已保留")));
    EXPECT_EQ(status(), "撤销中断: 文件夹已无法访问，已恢复 20 个文件，130 个文件仍可撤销");
    EXPECT_TRUE(app->undo_button->isEnabled());
    stick.reset();
    stick.emplace(image, photos, "exfat");
    ASSERT_TRUE(stick->in());
    start();
    ASSERT_TRUE(app->last_operation);
    EXPECT_EQ(app->last_operation->operations.size(), 130u);
    undo({true});
    EXPECT_EQ(status(), "✓ 成功撤销 130 个文件");
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(at("IMG_" + std::to_string(i) + ".JPG"), "photo " + std::to_string(i));
}

// An undo clicked while the record's folder is away renames nothing and fails
// as a whole; the record stays, and once the folder is back the undo works.
TEST_F(BatchUiTest, AnUndoWhileTheFolderIsAwayFailsWholeAndKeepsTheRecord) {
    start();
    write("a", "A");
    write("b", "B");
    preview(photos, "x");
    execute({true});
    const UndoRecord record = *app->last_operation;
    fs::rename(photos, work.path() / "card out");
    undo({true});
    ASSERT_EQ(shown_titles(), (QStringList{"确认撤销", "错误"}));
    EXPECT_TRUE(dialogs->shown[1].text.contains(QStringLiteral("现在无法访问；没有文件被改动")));
    EXPECT_TRUE(dialogs->shown[1].text.startsWith("撤销过程中出现错误:\n文件夹 " +
                                                  QString::fromStdString(photos.string())));
    EXPECT_EQ(status(), "撤销失败");
    EXPECT_EQ(app->last_operation, record);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, record);
    EXPECT_TRUE(app->undo_button->isEnabled());
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.journal"));
    fs::rename(work.path() / "card out", photos);
    undo({true});
    EXPECT_EQ(status(), "✓ 成功撤销 2 个文件");
    EXPECT_EQ(at("a"), "A");
}

// Only our files: nothing to rename.
TEST_F(BatchUiTest, AWorkingFolderWithOnlyOurFilesHasNothingToPreview) {
    start();
    app->save_config();
    app->folder_var->set(QStringLiteral("."));
    app->prefix_var->set(QStringLiteral("t"));
    app->generate_preview();
    EXPECT_EQ(dialogs->log_text(), "提示: 选择的文件夹中没有文件\n");
    EXPECT_FALSE(app->preview_info);
}

TEST_F(BatchUiTest, UndoWithoutARecordOnlyTellsSo) {
    start();
    undo({});
    EXPECT_EQ(dialogs->log_text(), "提示: 没有可撤销的操作\n");
    EXPECT_EQ(status(), "就绪");
}

TEST_F(BatchUiTest, UndoAnsweredNoChangesNothing) {
    start();
    write("a", "A");
    preview(photos, "p");
    execute({true});
    const QString before = status();
    undo({false});
    EXPECT_EQ(shown_titles(), QStringList{"确认撤销"});
    EXPECT_TRUE(has("p_a"));
    EXPECT_TRUE(app->last_operation);
    EXPECT_TRUE(app->undo_button->isEnabled());
    EXPECT_TRUE(fs::exists(work.path() / "kestova_undo.pkl"));
    EXPECT_EQ(status(), before);
}

// A record written without its count: the question counts the pairs.
TEST_F(BatchUiTest, UndoOfARecordWithoutCountCountsItsPairs) {
    const std::string d = photos.string();
    write("x_a", "a");
    write("x_b", "b");
    work.write("kestova_undo.pkl",
               encode_undo_record({{{d + "/a", d + "/x_a"}, {d + "/b", d + "/x_b"}}, d, std::nullopt}));
    start();
    undo({true});
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(
        QString::fromStdString("确认要撤销对 2 个文件的修改吗？\n文件夹: " + d + "\n\n")));
    EXPECT_EQ(status(), "✓ 成功撤销 2 个文件");
}

TEST_F(BatchUiTest, UndoAfterARestartRestoresTheNamesAndForgetsTheRecord) {
    start();
    write("a", "A");
    write("b", "B");
    preview(photos, "p");
    execute({true});

    start();  // a new run in the same working directory
    EXPECT_TRUE(app->undo_button->isEnabled());
    app->folder_var->set(QStringLiteral("/somewhere/else"));
    undo({true});
    // The record's folder, whatever the folder field holds now.
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(
        QString::fromStdString("确认要撤销对 2 个文件的修改吗？\n文件夹: " + photos.string() + "\n\n")));
    EXPECT_EQ(at("a"), "A");
    EXPECT_EQ(at("b"), "B");
    EXPECT_EQ(status(), "✓ 成功撤销 2 个文件");
    EXPECT_FALSE(app->last_operation);
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.pkl"));
}

TEST_F(BatchUiTest, PartlyFailedUndoWarnsThenSetsTheStatus) {
    start();
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) write(name, name);
    preview(photos, "x");
    execute({true});
    for (const char* name : {"x_a", "x_b", "x_c", "x_d", "x_e", "x_f"}) fs::remove(photos / name);
    undo({true});
    ASSERT_EQ(shown_titles(), (QStringList{"确认撤销", "撤销部分成功"}));
    const QString warning = dialogs->shown[1].text;
    EXPECT_TRUE(warning.startsWith("成功撤销 1 个文件，但 6 个文件撤销失败:\n\n"));
    EXPECT_TRUE(warning.endsWith(": 文件不存在\n... 还有 1 个文件\n"));
    EXPECT_EQ(warning.count(": 文件不存在\n"), 5);
    EXPECT_EQ(status(), "撤销完成: 1 成功, 6 失败");
    EXPECT_FALSE(app->last_operation);
    EXPECT_FALSE(app->undo_button->isEnabled());
}

TEST_F(BatchUiTest, UndoWhereEveryPairFailsWarnsAndKeepsWhatMayPass) {
    start();
    write("a", "A");
    write("b", "B");
    preview(photos, "x");
    execute({true});
    fs::remove(photos / "x_a");
    write("b", "a new b");
    undo({true});
    ASSERT_EQ(shown_titles(), (QStringList{"确认撤销", "撤销部分成功"}));
    const QString warning = dialogs->shown[1].text;  // pairs in listing order
    EXPECT_TRUE(warning.startsWith("成功撤销 0 个文件，但 2 个文件撤销失败:\n\n"));
    EXPECT_TRUE(warning.contains("x_a: 文件不存在\n"));
    EXPECT_TRUE(warning.contains("x_b: 原始文件已存在\n"));
    EXPECT_EQ(status(), "撤销完成: 0 成功, 2 失败");
    EXPECT_EQ(at("b"), "a new b");
    EXPECT_EQ(at("x_b"), "B");
    // The pair whose old name is taken for now stays to undo; the gone one does not.
    ASSERT_TRUE(app->last_operation);
    const UndoRecord left{{{(photos / "b").string(), (photos / "x_b").string()}}, photos.string(), 1};
    EXPECT_EQ(app->last_operation, left);
    EXPECT_EQ(load_undo_record("kestova_undo.pkl").record, left);
    EXPECT_TRUE(app->undo_button->isEnabled());
    // Once the name is free again, the next undo gives it back.
    fs::rename(photos / "b", photos / "c");
    undo({true});
    EXPECT_EQ(status(), "✓ 成功撤销 1 个文件");
    EXPECT_EQ(at("b"), "B");
    EXPECT_FALSE(app->last_operation);
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.pkl"));
}

TEST_F(BatchUiTest, RecordWithoutPairsIsUndoneToNothing) {
    work.write("kestova_undo.pkl", encode_undo_record({{}, "/d", 3}));
    start();
    undo({true});
    EXPECT_EQ(dialogs->shown[0].text,
              "确认要撤销对 3 个文件的修改吗？\n文件夹: /d\n\n这将恢复为原始文件名:\n\n");
    EXPECT_EQ(status(), "✓ 成功撤销 0 个文件");
    EXPECT_FALSE(app->undo_button->isEnabled());
    EXPECT_FALSE(fs::exists(work.path() / "kestova_undo.pkl"));
}

TEST_F(BatchUiTest, TargetCreatedAfterThePreviewKeepsItsContent) {
    start();
    write("a", "mine");
    write("b", "B");
    preview(photos, "p");
    write("p_a", "someone else's");
    execute({true});
    EXPECT_EQ(at("p_a"), "someone else's");
    EXPECT_EQ(at("a"), "mine");
    EXPECT_EQ(at("p_b"), "B");
    EXPECT_EQ(status(), "重命名完成: 1 成功, 1 失败");
    EXPECT_EQ(dialogs->shown[1].text,
              QString::fromStdString(
                  "成功重命名 1 个文件，失败 1 个文件:\n\na → p_a: " + test::system_text(EEXIST) + "\n"));
}

}  // namespace
}  // namespace kestova
