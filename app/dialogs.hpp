#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>

#include "renaming/progress.hpp"

class QWidget;

namespace kestova {

// Every modal dialog the program shows goes through here, so tests can answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_info(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    // The button that Enter presses: yes, unless the question may be a mistake.
    enum class Default { yes, no };
    virtual bool ask_yes_no(const QString& title, const QString& text, Default button) = 0;
    bool ask_yes_no(const QString& title, const QString& text) {
        return ask_yes_no(title, text, Default::yes);
    }
    // The chosen folder, or an empty text when the user cancels.
    virtual QString choose_folder(const QString& start) = 0;
    // Watches a batch or an undo of `total` files while it runs.
    virtual std::unique_ptr<Progress> start_progress(const QString& label, std::size_t total) = 0;
    // Watches a look through a folder (listing, then a test per name) whose
    // size is known only on the way; its cancel leaves everything as it was.
    virtual std::unique_ptr<Progress> start_scan_progress(const QString& label) = 0;
};

// Real message boxes with Chinese button texts; a long text scrolls inside the screen.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void show_error(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    using Dialogs::ask_yes_no;
    bool ask_yes_no(const QString& title, const QString& text, Default button) override;
    QString choose_folder(const QString& start) override;
    std::unique_ptr<Progress> start_progress(const QString& label, std::size_t total) override;
    std::unique_ptr<Progress> start_scan_progress(const QString& label) override;

    // How long a run goes before its progress dialog shows.
    std::chrono::milliseconds progress_delay{500};

private:
    QWidget* parent_;
};

}  // namespace kestova
