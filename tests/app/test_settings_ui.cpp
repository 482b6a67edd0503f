#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <csignal>
#include <filesystem>

#include "app/event_hook.hpp"
#include "app_fixture.hpp"
#include "state/settings.hpp"
#include "support/file_writes.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;

class SettingsUiTest : public AppFixture {
protected:
    // A file that cannot be decoded yields three question marks, which equal none of the expected
    // values, so the comparison fails with a readable difference instead of an exception.
    Settings saved() const {
        std::string error;
        return decode_settings(test::read_file(work.path() / "kestova_config.json"), error)
            .value_or(Settings{"?", "?", "?"});
    }
    void write_settings(const Settings& s) const { work.write("kestova_config.json", encode_settings(s)); }
    QRadioButton* underscore() const { return find<QRadioButton>("underscore_radio"); }
    QRadioButton* hyphen() const { return find<QRadioButton>("hyphen_radio"); }
    QString connector() const { return app->connector_var->get(); }
    void show() {
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }
    // Types into the custom field as a user would: click into it, then keys.
    void type_custom(const QString& keys) {
        app->custom_connector->setFocus();
        test::type_text(app->custom_connector, keys);
    }
    // Watches the working directory of the base fixture, which is already built when this member
    // is initialised.
    test::FileWrites writes{work.path(), "kestova_config.json"};
};

TEST_F(SettingsUiTest, EachKeyReleaseInTheCustomFieldSetsTheConnectorAndSavesTwice) {
    start();
    show();
    type_custom(QStringLiteral("a"));
    EXPECT_EQ(connector(), "a");
    // take() counts from the previous take, so each of the two keys is held to two writes of its
    // own.
    EXPECT_EQ(writes.take(), 2);
    type_custom(QStringLiteral("b"));
    EXPECT_EQ(connector(), "ab");
    EXPECT_EQ(writes.take(), 2);
    EXPECT_FALSE(underscore()->isChecked());
    EXPECT_FALSE(hyphen()->isChecked());
    // The values are the folder, the connector in use and the raw custom text, in that order.
    EXPECT_EQ(saved(), (Settings{"", "ab", "ab"}));
}

TEST_F(SettingsUiTest, BlanksAroundTheCustomTextAreStrippedForTheConnectorOnly) {
    start();
    show();
    type_custom(QStringLiteral(" ~ "));
    EXPECT_EQ(connector(), "~");
    EXPECT_EQ(app->custom_connector->text(), " ~ ");
    EXPECT_EQ(saved(), (Settings{"", "~", " ~ "}));

    start();  // a restart strips the saved custom text as typing did: one connector either way
    EXPECT_EQ(connector(), "~");
    EXPECT_EQ(app->custom_connector->text(), " ~ ");
    EXPECT_FALSE(underscore()->isChecked());
    EXPECT_FALSE(hyphen()->isChecked());
}

TEST_F(SettingsUiTest, BlankOrDeletedCustomTextChangesNothingAndSavesNothing) {
    start();
    show();
    type_custom(QStringLiteral("x"));
    // Discards the writes made by typing x, so that the final count covers only the deletion and
    // the blanks.
    writes.take();
    QTest::keyClick(app->custom_connector, Qt::Key_Backspace);
    EXPECT_EQ(app->custom_connector->text(), "");
    EXPECT_EQ(connector(), "x");
    // U+3000 is the ideographic space, so blanks are not limited to ASCII ones. The connector
    // keeps its last usable value.
    test::type_text(app->custom_connector, QStringLiteral("\u3000\u3000 "));
    EXPECT_EQ(connector(), "x");
    EXPECT_EQ(writes.take(), 0);
}

TEST_F(SettingsUiTest, CustomTextOfAButtonValueSelectsThatButton) {
    start();
    show();
    // The buttons follow the connector's value, whichever control it came from; typing the hyphen
    // selects its button as a click would.
    type_custom(QStringLiteral("-"));
    EXPECT_TRUE(hyphen()->isChecked());
    EXPECT_FALSE(underscore()->isChecked());
}

TEST_F(SettingsUiTest, RadioButtonsKeepTheCustomTextAndKeysThatTypeNothingApplyIt) {
    start();
    show();
    // A text set without typing, as an assistive technology sets it, is applied too.
    app->custom_connector->setText(QStringLiteral("~"));
    EXPECT_EQ(connector(), "~");
    writes.take();
    QTest::mouseClick(underscore(), Qt::LeftButton);
    EXPECT_EQ(writes.take(), 1);  // the selected button chosen again saves
    QTest::mouseClick(hyphen(), Qt::LeftButton);
    EXPECT_EQ(connector(), "-");
    EXPECT_EQ(app->custom_connector->text(), "~");
    EXPECT_EQ(saved(), (Settings{"", "-", "~"}));

    start();
    EXPECT_EQ(connector(), "-");
    EXPECT_TRUE(hyphen()->isChecked());
    EXPECT_EQ(app->custom_connector->text(), "~");

    // Keys that change no text (Tab into the field, an arrow) leave the connector;
    // Enter takes the field's text.
    show();
    hyphen()->setFocus();
    QTest::keyClick(hyphen(), Qt::Key_Tab);
    ASSERT_TRUE(app->custom_connector->hasFocus());
    QTest::keyClick(app->custom_connector, Qt::Key_Left);
    EXPECT_EQ(connector(), "-");
    EXPECT_TRUE(hyphen()->isChecked());
    EXPECT_EQ(app->custom_connector->accessibleDescription(), "");
    QTest::keyClick(app->custom_connector, Qt::Key_Return);
    EXPECT_EQ(connector(), "~");
    EXPECT_FALSE(hyphen()->isChecked());
    // With neither button checked, the field tells a screen reader it is the one in use.
    EXPECT_EQ(app->custom_connector->accessibleDescription(), "当前使用的连接符");
}

TEST_F(SettingsUiTest, StartUpSelectionFollowsTheSavedValues) {
    struct Case {
        Settings file;
        QString connector;
        const char* selected;  // objectName, or nullptr for neither
    };
    const Case cases[] = {
        {{"", "_", ""}, "_", "underscore_radio"},
        {{"", "-", "~"}, "-", "hyphen_radio"},
        {{"", "~", ""}, "~", nullptr},
        {{"", "~", "+"}, "+", nullptr},
        // Remembered, the custom text is stripped as a typed one is; blank, the saved connector stays.
        {{"", "+", " + "}, "+", nullptr},
        {{"", "~", "  "}, "~", nullptr},
        {{"", "~", "_"}, "_", "underscore_radio"},
        {{"", "", ""}, "", nullptr},
    };
    for (const Case& c : cases) {
        write_settings(c.file);
        writes.take();
        start();
        EXPECT_EQ(connector(), c.connector) << c.file.connector << "/" << c.file.custom_connector;
        EXPECT_EQ(app->custom_connector->text().toStdString(), c.file.custom_connector);
        EXPECT_EQ(underscore()->isChecked(), c.selected && std::string(c.selected) == "underscore_radio");
        EXPECT_EQ(hyphen()->isChecked(), c.selected && std::string(c.selected) == "hyphen_radio");
        EXPECT_EQ(writes.take(), 0);  // nothing is written at start-up
    }
}

TEST_F(SettingsUiTest, FolderKeystrokesSaveAndThePrefixNever) {
    start();
    show();
    app->folder_entry->setFocus();
    test::type_text(app->folder_entry, QStringLiteral("/照片"));
    // Three characters give three writes, one for each.
    EXPECT_EQ(writes.take(), 3);
    app->prefix_entry->setFocus();
    QTest::keyClicks(app->prefix_entry, QStringLiteral("trip"));
    EXPECT_EQ(writes.take(), 0);
    EXPECT_EQ(saved(), (Settings{"/照片", "_", ""}));
    // Looks at the raw bytes: the path is stored as plain UTF-8, with neither the slash nor the
    // Chinese characters escaped.
    EXPECT_NE(test::read_file(work.path() / "kestova_config.json").find("/照片"), std::string::npos);

    start();
    EXPECT_EQ(app->folder_entry->text(), "/照片");
    EXPECT_EQ(app->prefix_entry->text(), "");
}

TEST_F(SettingsUiTest, ClosingTheWindowSavesOnceAndDeletesIt) {
    start();
    show();
    int saves = 0;
    // Ownership has to be given up here, or the unique_ptr would delete the window a second time.
    QWidget* window = root.release();  // the window deletes itself on close
    install_close_handler(window, [&] {
        ++saves;
        app->save_config();
    });
    QPointer<QWidget> guard(window);
    window->close();
    QApplication::processEvents();
    // processEvents() leaves deferred deletions pending at this level, so they are sent explicitly
    // before the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(writes.take(), 1);
    EXPECT_EQ(test::read_file(work.path() / "kestova_config.json"), encode_settings(Settings{}));
}

TEST_F(SettingsUiTest, DamagedFileGivesOneLineAndTheDefaults) {
    // The comma before the closing brace makes this invalid JSON.
    work.write("kestova_config.json", "{\"folder\": \"/x\",}");
    testing::internal::CaptureStdout();
    start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("加载配置时出错: ")) << out;
    EXPECT_TRUE(out.ends_with("，使用默认配置\n")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(app->folder_entry->text(), "");
    EXPECT_EQ(connector(), "_");

    // A missing file is the normal first start and prints nothing, unlike a damaged one.
    fs::remove(work.path() / "kestova_config.json");
    testing::internal::CaptureStdout();
    start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SettingsUiTest, DiskThatRefusesToWriteIsSilentAndKeepsTheOldFile) {
    write_settings({"/before", "_", ""});
    start();
    show();
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with an error that the application can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit none = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    none.rlim_cur = 0;  // every write of a file fails
    ::setrlimit(RLIMIT_FSIZE, &none);
    app->folder_entry->setFocus();
    QTest::keyClicks(app->folder_entry, QStringLiteral("x"));
    app->save_config();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(app->folder_entry->text(), "/beforex");
    EXPECT_EQ(saved(), (Settings{"/before", "_", ""}));  // never half-written
    // The settings file is the only entry, so the failed saves left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsUiTest, UnwritableSettingsFileIsSilent) {
    // A directory under the file's name makes both loading and saving fail, whatever the user's
    // permissions. The captured output is only kept out of the test log, not checked.
    fs::create_directory(work.path() / "kestova_config.json");
    testing::internal::CaptureStdout();
    start();
    show();
    app->folder_entry->setFocus();
    QTest::keyClicks(app->folder_entry, QStringLiteral("/x"));
    app->save_config();
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(app->folder_entry->text(), "/x");
    EXPECT_TRUE(fs::is_directory(work.path() / "kestova_config.json"));
    testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace kestova
