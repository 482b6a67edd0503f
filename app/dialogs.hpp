#pragma once

#include <QString>

class QWidget;

namespace kestova {

// Every modal dialog the program shows goes through here, so tests can answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_info(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // The chosen folder, or an empty text when the user cancels.
    virtual QString choose_folder(const QString& start) = 0;
};

// Real message boxes with Chinese button texts; a long text scrolls inside the screen.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    void show_error(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    QString choose_folder(const QString& start) override;

private:
    QWidget* parent_;
};

}  // namespace kestova
