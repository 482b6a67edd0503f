/*
 * Drives the preview through the window's own fields and buttons, then checks the text shown, the
 * stored plan, the status line and the dialogs. Pressing the preview button turns folder, prefix
 * and connector into a plan; input that is refused leaves the earlier plan and text in place. Once
 * the fields differ from the plan, the preview is marked out of date, while the batch still runs
 * by the plan. Each test starts with a photos folder holding one file and a window already on
 * screen.
 */
#include <gtest/gtest.h>

#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <filesystem>

#include "app/preview_area.hpp"
#include "app/status_label.hpp"
#include "app_fixture.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;

class PreviewUiTest : public AppFixture {
protected:
    void SetUp() override {
        photos = work.path() / "photos";
        work.write("photos/a.jpg");
        start();
        // The window has to be on screen because isVisible(), used later for the stale lines, is
        // true only when the ancestors are shown as well.
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }

    // Replaces the field's content by key events, so the change takes the same path as a user's
    // edit. The field passes through empty and partial texts on the way, and only the final state
    // is meant to be checked.
    void type_into(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        test::type_text(field, text);
    }

    void press_preview() { QTest::mouseClick(find<QPushButton>("preview_button"), Qt::LeftButton); }

    // (text, foreground) runs of the preview area, as shown.
    std::vector<std::pair<QString, QColor>> coloured_runs() const {
        std::vector<std::pair<QString, QColor>> runs;
        for (QTextBlock block = app->preview_text->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                // Only text with an explicit foreground colour counts, so the heading and the old
                // names, which have none, stay out of the result.
                if (format.hasProperty(QTextFormat::ForegroundBrush))
                    runs.emplace_back(fragment.text(), format.foreground().color());
            }
        return runs;
    }

    QString status() const { return find<QLabel>("status_label")->text(); }

    fs::path photos;
};

TEST_F(PreviewUiTest, TypedFieldsAndTheRealButtonFillThePreview) {
    work.write("photos/b.tar.gz");
    type_into(app->folder_entry, QString::fromStdString(photos.string()));
    // The white space around the prefix is dropped before use: "  trip " with "-" turns a.jpg into
    // trip-a.jpg.
    type_into(app->prefix_entry, QStringLiteral("  trip "));
    QTest::mouseClick(find<QRadioButton>("hyphen_radio"), Qt::LeftButton);
    press_preview();

    const QString text = app->preview_text->toPlainText();
    EXPECT_TRUE(text.startsWith("将在文件夹 'photos' 中修改 2 个文件:\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("a.jpg\n  → trip-a.jpg\n\n"));
    EXPECT_TRUE(text.contains("b.tar.gz\n  → trip-b.tar.gz\n\n"));
    for (const auto& [run, colour] : coloured_runs()) {
        EXPECT_TRUE(run == "trip-a.jpg" || run == "trip-b.tar.gz") << run.toStdString();
        EXPECT_EQ(colour, QColor(0, 128, 0));
    }
    // The loop above would also pass with no runs at all, so the count makes sure that both new
    // names are coloured.
    EXPECT_EQ(coloured_runs().size(), 2u);
    EXPECT_EQ(status(), "预览生成完成，共 2 个文件");
    ASSERT_TRUE(app->preview_info.has_value());
    EXPECT_EQ(app->preview_info->prefix, "trip");
    EXPECT_EQ(app->preview_info->connector, "-");
    EXPECT_EQ(app->preview_info->folder_path, photos.string());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(PreviewUiTest, BadInputShowsItsDialogAndChangesNothing) {
    type_into(app->folder_entry, QString::fromStdString(photos.string()));
    type_into(app->prefix_entry, QStringLiteral("trip"));
    press_preview();
    const QString first_text = app->preview_text->toPlainText();
    // This is a copy of the plan, so later changes to the app's own plan can't alter what the
    // cases are compared with.
    const auto first_plan = app->preview_info;
    ASSERT_TRUE(first_plan.has_value());
    // The folder holds nothing but a subfolder, which must not count as a file.
    fs::create_directories(work.path() / "empty" / "sub");
    const fs::path file = work.write("file.txt");

    struct Case {
        QString folder;
        QString prefix;
        QString kind;  // empty: silence
        QString text;
    };
    // A leading space makes the folder invalid, since the path is used as given, unlike the
    // prefix. A prefix of white space alone, the ideographic space included, counts as missing. A
    // path that names a file gets no dialog.
    const QString p = QString::fromStdString(photos.string());
    const Case cases[] = {
        {"", "trip", "error", "请选择有效的文件夹路径"},
        {" " + p, "trip", "error", "请选择有效的文件夹路径"},
        {p, QStringLiteral(" \u3000\t"), "error", "请输入前缀"},
        {QString::fromStdString((work.path() / "empty").string()), "trip", "info", "选择的文件夹中没有文件"},
        {QString::fromStdString(file.string()), "trip", "", ""},
    };
    for (const Case& c : cases) {
        // Dialogs pile up across presses, so the list is emptied for the check of exactly one per
        // case.
        dialogs->shown.clear();
        app->folder_var->set(c.folder);
        app->prefix_var->set(c.prefix);
        press_preview();
        if (c.kind.isEmpty()) {
            EXPECT_TRUE(dialogs->shown.empty()) << c.folder.toStdString();
        } else {
            ASSERT_EQ(dialogs->shown.size(), 1u) << c.folder.toStdString();
            EXPECT_EQ(dialogs->shown[0].kind, c.kind);
            EXPECT_EQ(dialogs->shown[0].title, c.kind == "error" ? "错误" : "提示");
            EXPECT_EQ(dialogs->shown[0].text, c.text);
        }
        EXPECT_EQ(app->preview_text->toPlainText(), first_text);
        EXPECT_EQ(app->preview_info->files, first_plan->files);
        EXPECT_EQ(app->preview_info->folder_path, first_plan->folder_path);
        // The status still reports the single file of the first preview, so a refused press
        // doesn't touch it either.
        EXPECT_EQ(status(), "预览生成完成，共 1 个文件");
    }
}

TEST_F(PreviewUiTest, ASecondPreviewReplacesTextAndPlanWhole) {
    app->folder_var->set(QString::fromStdString(photos.string()));
    app->prefix_var->set(QStringLiteral("one"));
    press_preview();
    // Text put into the area from outside must vanish too, which shows that the next preview
    // replaces the whole document and doesn't append to it.
    app->preview_text->append(QStringLiteral("typed by the user"));
    // Swapping the files on disk shows that the second press reads the folder again: a.jpg must be
    // gone from the plan and z.png in it.
    fs::remove(photos / "a.jpg");
    work.write("photos/z.png");
    app->prefix_var->set(QStringLiteral("two"));
    // An empty connector is allowed and joins prefix and name directly, so "two" and z.png give
    // twoz.png.
    app->connector_var->set(QString());
    press_preview();
    EXPECT_EQ(app->preview_text->toPlainText(),
              "将在文件夹 'photos' 中修改 1 个文件:\n\nz.png\n  → twoz.png\n\n");
    EXPECT_EQ(app->preview_info->files, std::vector<NativeString>{"z.png"});
    EXPECT_EQ(app->preview_info->prefix, "two");
}

// Whether the preview shows itself out of date, and what the lines under it say.
struct StaleView {
    bool dimmed;
    bool lines_shown;
    QString note;
    QString folder;
    QString accessible_name;
    QString accessible_description;
};

TEST_F(PreviewUiTest, APreviewTheFieldsHaveMovedOnFromIsDimmedAndNamesWhatTheBatchWillUse) {
    const fs::path invoices = work.path() / "扫描发票";
    work.write("扫描发票/发票1.pdf");
    fs::create_directories(work.path() / "空");
    const QString plan_folder = QString::fromStdString(invoices.string());
    type_into(app->folder_entry, plan_folder);
    type_into(app->prefix_entry, QStringLiteral("已报销 "));
    press_preview();
    ASSERT_TRUE(app->preview_info.has_value());

    // Reads the widgets afresh on each call, so every step sees the current state.
    const auto view = [&] {
        const auto* note = find<StatusLabel>("stale_note");
        const auto* folder = find<StatusLabel>("stale_folder");
        // The effect is dereferenced unchecked, so it must stay installed on the viewport even for
        // a fresh preview; dimming only switches it on and off.
        return StaleView{app->preview_text->viewport()->graphicsEffect()->isEnabled(),
                         find<QWidget>("stale_frame")->isVisible(),
                         note->text(),
                         folder->text(),
                         app->preview_text->accessibleName(),
                         app->preview_text->accessibleDescription()};
    };
    // The note names the plan's values, not the fields': the prefix without its typed trailing
    // space, and the connector "_". It is fixed for the whole test, so every plan that
    // expect_stale checks must have this prefix, connector and folder.
    const QString note =
        QStringLiteral("预览已过期，执行修改仍将使用预览时的前缀 “已报销”、连接符 “_” 和文件夹:");
    const auto expect_fresh = [&](const char* step) {
        const StaleView now = view();
        EXPECT_FALSE(now.dimmed) << step;
        EXPECT_FALSE(now.lines_shown) << step;
        EXPECT_EQ(now.accessible_name, "预览") << step;
        EXPECT_EQ(now.accessible_description, "") << step;
    };
    const auto expect_stale = [&](const char* step) {
        const StaleView now = view();
        EXPECT_TRUE(now.dimmed) << step;
        EXPECT_TRUE(now.lines_shown) << step;
        EXPECT_EQ(now.note, note) << step;
        EXPECT_EQ(now.folder, plan_folder) << step;
        EXPECT_EQ(now.accessible_name, "预览（已过期）") << step;
        EXPECT_EQ(now.accessible_description, note + " " + plan_folder + "。要使用新的输入，请重新生成预览。")
            << step;
    };
    expect_fresh("after the preview");

    // Each field typed away from the plan and back again, as a user would.
    type_into(app->folder_entry, QString::fromStdString((work.path() / "假期照片").string()));
    expect_stale("another folder typed");
    type_into(app->folder_entry, plan_folder);
    expect_fresh("the folder typed back");
    type_into(app->prefix_entry, QStringLiteral("待审"));
    expect_stale("another prefix typed");
    // The space now leads where it trailed in the planned input. The preview still counts as
    // current, so the comparison uses the prefix without outer white space.
    type_into(app->prefix_entry, QStringLiteral(" 已报销"));
    expect_fresh("the prefix back, with other white space");
    QTest::mouseClick(find<QRadioButton>("hyphen_radio"), Qt::LeftButton);
    expect_stale("another connector chosen");
    QTest::mouseClick(find<QRadioButton>("underscore_radio"), Qt::LeftButton);
    expect_fresh("the connector chosen back");

    // A preview that finds no files, or a file for a folder, leaves the old plan in force: still out of date.
    for (const fs::path& other : {work.path() / "空", invoices / "发票1.pdf"}) {
        type_into(app->folder_entry, QString::fromStdString(other.string()));
        // The prefix field is filled at this point, so the folder alone stops the new plan. This
        // has to come before the batch, which renames the invoice used here as a folder.
        press_preview();
        expect_stale(other.filename().c_str());
    }

    // The batch runs by the plan, not by the fields; afterwards there is no plan to be out of date.
    type_into(app->folder_entry, QString::fromStdString(photos.string()));
    // Folder and prefix now both differ from the plan, so the files checked below tell which of
    // the two the batch followed.
    type_into(app->prefix_entry, QStringLiteral("待审"));
    // The answer must be in place before the click, so that the batch's question finds it.
    dialogs->answers = {true};
    QTest::mouseClick(find<QPushButton>("execute_button"), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(invoices / "已报销_发票1.pdf"));
    // The folder named in the field stays untouched, as the plan points to the invoices.
    EXPECT_TRUE(fs::exists(photos / "a.jpg"));
    expect_fresh("after the batch");

    // A new preview of what the fields say now is in step with them.
    type_into(app->folder_entry, plan_folder);
    // Repeats the first plan's folder and prefix, with "_" still chosen, so the same expected note
    // fits the second plan.
    type_into(app->prefix_entry, QStringLiteral("已报销"));
    press_preview();
    type_into(app->folder_entry, QString::fromStdString(photos.string()));
    expect_stale("a second plan, then another folder");
    // The fields haven't changed since the stale check; making a plan from them is what brings the
    // two back in step.
    press_preview();
    expect_fresh("a new preview");
}

TEST_F(PreviewUiTest, NameThatIsNotUtf8IsPlannedAsItsBytes) {
    // The byte 0xFF never occurs in valid UTF-8, so this name can't pass through a QString and
    // come back unchanged.
    work.write("photos/bad\xff.jpg");
    app->folder_var->set(QString::fromStdString(photos.string()));
    app->prefix_var->set(QStringLiteral("p"));
    press_preview();
    ASSERT_TRUE(app->preview_info.has_value());
    // The plan must keep the original bytes, because a name rebuilt from the displayed text would
    // not match the file on disk.
    EXPECT_NE(std::find(app->preview_info->files.begin(), app->preview_info->files.end(), "bad\xff.jpg"),
              app->preview_info->files.end());
    // On screen the bad byte appears as the replacement character U+FFFD, in both the old and the
    // new name. The "_" is the connector in force when a test doesn't choose one.
    EXPECT_TRUE(
        app->preview_text->toPlainText().contains(QStringLiteral("bad\uFFFD.jpg\n  → p_bad\uFFFD.jpg")));
}

}  // namespace
}  // namespace kestova
