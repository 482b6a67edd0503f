#include "app/progress_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <climits>
#ifdef __linux__
#include <sched.h>
#endif

#include "app/screen_place.hpp"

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

// Puts the dialog over the middle of the window, frame and all inside the
// screen's free area: not left to where a window manager puts a new window
// (a corner, for some), and never with its title bar off the screen.
void place_over(QWidget* dialog, const QWidget* window) {
    dialog->adjustSize();
    // The dialog's frame is not known before it is shown: the window's is the same kind.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    QRect box(QPoint(), dialog->size() + frame);
    box.moveCenter(window->frameGeometry().center());
    if (const QScreen* screen = window->screen())
        box.moveTopLeft(kept_inside(box, screen->availableGeometry()));
    dialog->move(box.topLeft());  // a window's position is its frame's corner
}

}  // namespace

ProgressWindow::ProgressWindow(QWidget* parent, QString label, std::chrono::milliseconds delay)
    : parent_(parent), label_(std::move(label)), show_at_(std::chrono::steady_clock::now() + delay) {
    QWidget* window = parent != nullptr ? parent->window() : nullptr;
    if (window != nullptr) close_guard_ = std::make_unique<CloseGuard>(window);
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::stop_before(std::size_t) { return cancelled_; }

QString ProgressWindow::count_text(std::size_t done, std::size_t total) const {
    // A total of 0 is not known yet: the count so far.
    return total == 0 ? QStringLiteral("%1\n已找到 %2 个文件").arg(label_).arg(done)
                      : QStringLiteral("%1\n%2 / %3").arg(label_).arg(done).arg(total);
}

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
        dialog_->setLabelText(count_text(done, total));  // its size, before it is placed
        QObject::connect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(),
                         [this] { cancelled_ = true; });
        if (parent_ != nullptr && parent_->window()->isVisible())
            place_over(dialog_.get(), parent_->window());
        dialog_->show();
    }
    // Each change of the count is announced to a screen reader and repainted:
    // a few times a second is enough to follow, and the end is always shown.
    const auto now = std::chrono::steady_clock::now();
    if (dialog_ && (now >= next_update_ || (total != 0 && done == total))) {
        next_update_ = now + kUpdateInterval;
        // A total of 0 is not known yet: the bar only shows that work goes on.
        if (dialog_->maximum() != clamped(total)) dialog_->setRange(0, clamped(total));
        dialog_->setLabelText(count_text(done, total));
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
