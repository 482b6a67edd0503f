/*
 * Sends made-up drag events to widgets of the window and checks which drops change the folder
 * text. An accepted drop has to reach the folder variable, the entry that shows it and the saved
 * settings file; a refused drop or a drag that only passes over has to leave them alone. The
 * fixture creates two folders with one file each, so that a drop of a file can be told from a drop
 * of its folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QUrl>
#include <filesystem>

#include "app/preview_area.hpp"
#include "app_fixture.hpp"
#include "state/settings.hpp"

namespace kestova {
namespace {

namespace fs = std::filesystem;
using test::AppFixture;

class FolderDropTest : public AppFixture {
protected:
    void SetUp() override {
        work.write("photos/a.jpg");
        work.write("other/b.jpg");
        start();
        root->show();
    }
    QString path(const char* name) const { return QString::fromStdString((work.path() / name).string()); }
    // Drags the data over the widget and, when the widget takes it, drops it there.
    bool drag_and_drop(QWidget* target, const QMimeData& data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The flag is cleared first, so that a true value afterwards comes from the handling of
        // the event and not from its construction.
        enter.setAccepted(false);
        QApplication::sendEvent(target, &enter);
        // A widget that refuses the enter gets no drop, as in a real drag; false therefore means a
        // refusal at either step.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    // Reads the file afresh on each call, so it shows what was written and not what the app holds
    // in memory.
    std::string saved_folder() const { return load_settings("kestova_config.json").settings.folder; }
};

TEST_F(FolderDropTest, AFolderOrAFileAnywhereOnTheWindowSetsTheFolder) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        const char* folder;
    };
    // A file stands for the folder it lies in, photos/a.jpg giving photos, and a separator at the
    // end is dropped, other/ giving other. With several items the later ones are ignored:
    // other/b.jpg followed by photos gives other.
    const Case cases[] = {
        {"a folder", {QUrl::fromLocalFile(path("photos"))}, "photos"},
        {"a folder with a separator at its end", {QUrl::fromLocalFile(path("other") + "/")}, "other"},
        {"a file", {QUrl::fromLocalFile(path("photos/a.jpg"))}, "photos"},
        {"several items, the first counts",
         {QUrl::fromLocalFile(path("other/b.jpg")), QUrl::fromLocalFile(path("photos"))},
         "other"},
    };
    // Text fields and the preview's viewport are included because Qt's text widgets have drop
    // handling of their own, which could take the URL as text.
    QWidget* const targets[] = {root.get(), app->folder_entry, app->prefix_entry,
                                app->preview_text->viewport(), find<QWidget>("status_label")};
    for (const Case& c : cases) {
        for (QWidget* target : targets) {
            // Emptied before each drop, since the folder left by the previous target would
            // otherwise let a drop that did nothing pass.
            app->folder_var->set(QString());
            QMimeData data;
            data.setUrls(c.urls);
            EXPECT_TRUE(drag_and_drop(target, data))
                << c.name << " on " << target->objectName().toStdString();
            EXPECT_EQ(app->folder_entry->text(), path(c.folder)) << c.name;
            EXPECT_EQ(saved_folder(), path(c.folder).toStdString())
                << c.name;  // written by the change handler
        }
    }
    // The drops on the prefix field set the folder and left no text behind in the field itself.
    EXPECT_EQ(app->prefix_entry->text(), "");
}

// A folder dragged across the window on its way elsewhere is taken by nothing.
TEST_F(FolderDropTest, ADragThatOnlyPassesOverChangesNothing) {
    app->folder_var->set(path("photos"));
    const std::string saved = saved_folder();
    // With the file removed, a save during the drags would create it again, even one that wrote
    // the same folder.
    fs::remove("kestova_config.json");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path("other"))});
    for (QWidget* target : {static_cast<QWidget*>(root.get()), static_cast<QWidget*>(app->folder_entry),
                            static_cast<QWidget*>(app->preview_text->viewport())}) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Whether the enter is accepted is not checked: a widget may accept it, but nothing may
        // change before a drop.
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(QPoint(20, 8), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
    }
    EXPECT_EQ(app->folder_var->get(), path("photos"));
    EXPECT_EQ(app->folder_entry->text(), path("photos"));
    EXPECT_FALSE(fs::exists("kestova_config.json")) << "a drag that passed over saved the settings";
    // Shows that setting the folder does save it; without that, the missing file above would prove
    // nothing.
    EXPECT_EQ(saved, path("photos").toStdString());
}

TEST_F(FolderDropTest, WhatIsNoLocalFileOrFolderIsRefused) {
    app->folder_var->set(path("photos"));
    QMimeData text, web, missing, not_utf8;
    text.setText(QStringLiteral("/some/text"));
    web.setUrls({QUrl(QStringLiteral("https://example.org/photos"))});
    missing.setUrls({QUrl::fromLocalFile(path("no_such_folder"))});
    // A folder whose name is not UTF-8, as a file manager sends it: the folder
    // text cannot hold its name, so the drop is refused rather than taken wrong.
    fs::create_directory(work.path() / "bad\xff");
    // Built from encoded bytes because fromLocalFile takes a QString, which cannot carry the lone
    // byte 0xFF; %FF spells it in the URL.
    not_utf8.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(work.str()) + "/bad%FF")});
    for (const QMimeData* data : {&text, &web, &missing, &not_utf8}) {
        for (QWidget* target : {static_cast<QWidget*>(root.get()), static_cast<QWidget*>(app->folder_entry),
                                static_cast<QWidget*>(app->prefix_entry)}) {
            EXPECT_FALSE(drag_and_drop(target, *data)) << target->objectName().toStdString();
        }
    }
    EXPECT_EQ(app->folder_entry->text(), path("photos"));
    // A QLineEdit inserts dropped plain text by default, so "/some/text" would show here if the
    // field had handled that drop itself.
    EXPECT_EQ(app->prefix_entry->text(), "");
}

}  // namespace
}  // namespace kestova
