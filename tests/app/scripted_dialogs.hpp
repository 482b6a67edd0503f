#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "app/dialogs.hpp"

namespace kestova::test {

// Dialogs answered in advance; every dialog shown is recorded.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;  // "error", "info", "warning", "question", "chooser"
        QString title;
        QString text;
    };

    void show_error(const QString& title, const QString& text) override { log("error", title, text); }
    void show_info(const QString& title, const QString& text) override { log("info", title, text); }
    void show_warning(const QString& title, const QString& text) override { log("warning", title, text); }
    bool ask_yes_no(const QString& title, const QString& text) override {
        log("question", title, text);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString choose_folder(const QString& start) override {
        log("chooser", QString(), start);
        if (folders.empty()) return {};
        QString folder = folders.front();
        folders.pop_front();
        return folder;
    }

    // Every dialog shown so far, one "title: text" line each.
    QString log_text() const {
        QString text;
        for (const Shown& s : shown) text += s.title + ": " + s.text + "\n";
        return text;
    }

    std::vector<Shown> shown;
    std::deque<bool> answers;
    std::deque<QString> folders;

private:
    void log(const char* kind, const QString& title, const QString& text) {
        shown.push_back({QString::fromLatin1(kind), title, text});
    }
};

}  // namespace kestova::test
