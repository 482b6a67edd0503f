#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "app/kestova_app.hpp"
#include "scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

namespace kestova::test {

// A program started in a fresh working directory, with scripted dialogs.
class AppFixture : public ::testing::Test {
protected:
    AppFixture() : cwd_(work.path()) {}

    KestovaApp& start() {
        app.reset();
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        app = std::make_unique<KestovaApp>(root.get(), std::move(scripted));
        return *app;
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
