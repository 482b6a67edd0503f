#include "support/yes_dialogs.hpp"

#include <cstdio>
#include <utility>

#include "app/progress_window.hpp"

namespace kestova::bench {

void YesDialogs::show_error(const QString&, const QString& text) {
    std::printf("error: %s\n", qPrintable(text.left(200)));
}

void YesDialogs::show_warning(const QString&, const QString& text) {
    std::printf("warning: %s\n", qPrintable(text.left(200)));
}

bool YesDialogs::ask_yes_no(const QString&, const QString&, Default) {
    answered = std::chrono::steady_clock::now();
    return true;
}

namespace {

// The real progress window, with a click on its cancel button before one file.
class CancelAt : public Progress {
public:
    CancelAt(std::unique_ptr<Progress> window, std::size_t at) : window_(std::move(window)), at_(at) {}
    // At or past the mark counts, so a caller that asks only at 8 and 16 still stops for a mark of
    // 10.
    bool stop_before(std::size_t done) override { return done >= at_ || window_->stop_before(done); }
    void show(std::size_t done, std::size_t total) override { window_->show(done, total); }

private:
    std::unique_ptr<Progress> window_;
    std::size_t at_;
};

}  // namespace

std::unique_ptr<Progress> YesDialogs::start_progress(const QString& label, std::size_t) {
    auto window = std::make_unique<ProgressWindow>(nullptr, label, std::chrono::milliseconds(500));
    if (cancel_first_at == SIZE_MAX) return window;
    // The exchange resets the mark, so later runs get the plain window.
    return std::make_unique<CancelAt>(std::move(window), std::exchange(cancel_first_at, SIZE_MAX));
}

std::unique_ptr<Progress> YesDialogs::start_scan_progress(const QString& label) {
    return std::make_unique<ProgressWindow>(nullptr, label, std::chrono::milliseconds(500));
}

}  // namespace kestova::bench
