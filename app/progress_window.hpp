#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>

#include "renaming/progress.hpp"

class QProgressDialog;
class QWidget;

namespace kestova {

// The progress of a long batch or undo: a modal dialog with a bar, "done /
// total" and a cancel button, shown only once the run has taken longer than
// the delay, so short runs look as they always did. Until then the window
// repaints and answers the window manager but takes no input; a close request
// is refused while the run lasts, since the run holds the window's state.
class ProgressWindow : public Progress {
public:
    ProgressWindow(QWidget* parent, QString label, std::chrono::milliseconds delay);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    bool stop_before(std::size_t done) override;
    void show(std::size_t done, std::size_t total) override;

private:
    QPointer<QWidget> parent_;
    QString label_;
    std::chrono::steady_clock::time_point show_at_;
    std::unique_ptr<QProgressDialog> dialog_;
    std::unique_ptr<QObject> close_guard_;
    bool cancelled_ = false;
};

}  // namespace kestova
