#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <filesystem>

#include "app/preview_area.hpp"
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
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    }

    void type_into(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    void press_preview() { QTest::mouseClick(find<QPushButton>("preview_button"), Qt::LeftButton); }

    // (text, foreground) runs of the preview area, as shown.
    std::vector<std::pair<QString, QColor>> coloured_runs() const {
        std::vector<std::pair<QString, QColor>> runs;
        for (QTextBlock block = app->preview_text->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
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
    const auto first_plan = app->preview_info;
    ASSERT_TRUE(first_plan.has_value());
    fs::create_directories(work.path() / "empty" / "sub");
    const fs::path file = work.write("file.txt");

    struct Case {
        QString folder;
        QString prefix;
        QString kind;  // empty: silence
        QString text;
    };
    const QString p = QString::fromStdString(photos.string());
    const Case cases[] = {
        {"", "trip", "error", "请选择有效的文件夹路径"},
        {" " + p, "trip", "error", "请选择有效的文件夹路径"},
        {p, QStringLiteral(" \u3000\t"), "error", "请输入前缀"},
        {QString::fromStdString((work.path() / "empty").string()), "trip", "info", "选择的文件夹中没有文件"},
        {QString::fromStdString(file.string()), "trip", "", ""},
    };
    for (const Case& c : cases) {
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
        EXPECT_EQ(status(), "预览生成完成，共 1 个文件");
    }
}

TEST_F(PreviewUiTest, ASecondPreviewReplacesTextAndPlanWhole) {
    app->folder_var->set(QString::fromStdString(photos.string()));
    app->prefix_var->set(QStringLiteral("one"));
    press_preview();
    app->preview_text->append(QStringLiteral("typed by the user"));
    fs::remove(photos / "a.jpg");
    work.write("photos/z.png");
    app->prefix_var->set(QStringLiteral("two"));
    app->connector_var->set(QString());
    press_preview();
    EXPECT_EQ(app->preview_text->toPlainText(),
              "将在文件夹 'photos' 中修改 1 个文件:\n\nz.png\n  → twoz.png\n\n");
    EXPECT_EQ(app->preview_info->files, std::vector<NativeString>{"z.png"});
    EXPECT_EQ(app->preview_info->prefix, "two");
}

TEST_F(PreviewUiTest, NameThatIsNotUtf8IsPlannedAsItsBytes) {
    work.write("photos/bad\xff.jpg");
    app->folder_var->set(QString::fromStdString(photos.string()));
    app->prefix_var->set(QStringLiteral("p"));
    press_preview();
    ASSERT_TRUE(app->preview_info.has_value());
    EXPECT_NE(std::find(app->preview_info->files.begin(), app->preview_info->files.end(), "bad\xff.jpg"),
              app->preview_info->files.end());
    EXPECT_TRUE(
        app->preview_text->toPlainText().contains(QStringLiteral("bad\uFFFD.jpg\n  → p_bad\uFFFD.jpg")));
}

}  // namespace
}  // namespace kestova
