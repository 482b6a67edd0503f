#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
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
        bool no_by_default = false;  // a question whose Enter answers no
    };

    void show_error(const QString& title, const QString& text) override { log("error", title, text); }
    void show_info(const QString& title, const QString& text) override { log("info", title, text); }
    void show_warning(const QString& title, const QString& text) override { log("warning", title, text); }
    using Dialogs::ask_yes_no;
    bool ask_yes_no(const QString& title, const QString& text, Default button) override {
        log("question", title, text);
        shown.back().no_by_default = button == Default::no;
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

    // A run that stops before the file with this index, once its progress is asked.
    std::unique_ptr<Progress> start_progress(const QString& label, std::size_t total) override {
        progress_started.push_back({label, total});
        return std::make_unique<StopAt>(cancel_before, before_file);
    }
    std::unique_ptr<Progress> start_scan_progress(const QString&) override {
        return std::make_unique<StopAt>(std::nullopt, [this](std::size_t) {
            if (scan_watch) scan_watch();
        });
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
    std::optional<std::size_t> cancel_before;
    // Called as the run is about to handle the file with this index.
    std::function<void(std::size_t)> before_file;
    // Called on the window's thread whenever a look through a folder is watched.
    std::function<void()> scan_watch;
    std::vector<std::pair<QString, std::size_t>> progress_started;

private:
    struct StopAt : Progress {
        StopAt(std::optional<std::size_t> at, std::function<void(std::size_t)> watch)
            : at(at), watch(watch) {}
        bool stop_before(std::size_t done) override {
            if (watch) watch(done);
            return at && done >= *at;
        }
        void show(std::size_t, std::size_t) override {}
        std::optional<std::size_t> at;
        std::function<void(std::size_t)> watch;
    };

    void log(const char* kind, const QString& title, const QString& text) {
        shown.push_back({QString::fromLatin1(kind), title, text});
    }
};

}  // namespace kestova::test
