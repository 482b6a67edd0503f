#include "app/progress_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>
#include <climits>
#ifdef __linux__
#include <sched.h>
#endif

namespace kestova {

namespace {

// Refuses the window manager's close request for the window it watches.
class CloseGuard : public QObject {
public:
    explicit CloseGuard(QWidget* window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        event->ignore();
        return true;
    }
};

int clamped(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

}  // namespace

ProgressWindow::ProgressWindow(QWidget* parent, QString label, std::chrono::milliseconds delay)
    : parent_(parent), label_(std::move(label)), show_at_(std::chrono::steady_clock::now() + delay) {
    QWidget* window = parent != nullptr ? parent->window() : nullptr;
    if (window != nullptr) close_guard_ = std::make_unique<CloseGuard>(window);
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::stop_before(std::size_t) { return cancelled_; }

void ProgressWindow::show(std::size_t done, std::size_t total) {
    if (!dialog_ && std::chrono::steady_clock::now() >= show_at_) {
        dialog_ =
            std::make_unique<QProgressDialog>(label_, QStringLiteral("取消"), 0, clamped(total), parent_);
        dialog_->setObjectName(QStringLiteral("progress_dialog"));
        dialog_->setWindowTitle(QStringLiteral("Kestova"));
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->setMinimumWidth(360);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        // The count stands in the label, above the bar: in the bar some styles
        // draw it half under the fill.
        auto* bar = new QProgressBar;
        bar->setTextVisible(false);
        dialog_->setBar(bar);
        dialog_->setRange(0, clamped(total));
        QObject::connect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(),
                         [this] { cancelled_ = true; });
        dialog_->show();
    }
    // Each change of the count is announced to a screen reader and repainted:
    // a few times a second is enough to follow, and the end is always shown.
    const auto now = std::chrono::steady_clock::now();
    if (dialog_ && (now >= next_update_ || (total != 0 && done == total))) {
        next_update_ = now + kUpdateInterval;
        // A total of 0 is not known yet: the bar only shows that work goes on.
        if (dialog_->maximum() != clamped(total)) dialog_->setRange(0, clamped(total));
        dialog_->setLabelText(total == 0 ? QStringLiteral("%1\n已找到 %2 个文件").arg(label_).arg(done)
                                         : QStringLiteral("%1\n%2 / %3").arg(label_).arg(done).arg(total));
        dialog_->setValue(clamped(done));
    }
    // Once the modal dialog is up it is the only thing that takes input; once
    // cancelled it is gone, and the window waits for the run to stop.
    QApplication::processEvents(dialog_ && !cancelled_ ? QEventLoop::AllEvents
                                                       : QEventLoop::ExcludeUserInputEvents);
}

void take_own_file_table() {
#ifdef __linux__
    // On failure the table stays shared: only dearer, never wrong.
    (void)::unshare(CLONE_FILES);
#endif
}

}  // namespace kestova
