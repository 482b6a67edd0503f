#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <initializer_list>
#include <memory>

#include "app/kestova_app.hpp"
#include "scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

namespace kestova::test {

// Types any text as key presses and releases, one character a key; QTest's own
// keyClicks takes only ASCII.
inline void type_text(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        const Qt::Key key = ch.unicode() < 0x80 ? Qt::Key(QChar(ch).toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(ch), Qt::NoModifier);
    }
}

// A program started in a fresh working directory, with scripted dialogs.
class AppFixture : public ::testing::Test {
protected:
    AppFixture() : cwd_(work.path()) {}

    // answers: to the questions the start itself asks.
    KestovaApp& start(std::initializer_list<bool> answers = {}) {
        app.reset();
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<ScriptedDialogs>();
        scripted->answers = answers;
        dialogs = scripted.get();
        app = std::make_unique<KestovaApp>(root.get(), std::move(scripted));
        return *app;
    }

    // A preview of the folder with the prefix, then 执行修改 with these answers.
    void preview_and_run(const QString& folder, const QString& prefix, std::initializer_list<bool> answers) {
        app->folder_var->set(folder);
        app->prefix_var->set(prefix);
        app->generate_preview();
        dialogs->answers = answers;
        app->confirm_and_rename();
    }

    template <typename T>
    T* find(const char* name) const {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    TempDir work;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<KestovaApp> app;
    ScriptedDialogs* dialogs = nullptr;

private:
    WorkingDirectory cwd_;
};

}  // namespace kestova::test
