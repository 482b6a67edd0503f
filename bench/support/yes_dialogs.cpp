#include "support/yes_dialogs.hpp"

#include <cstdio>

#include "app/progress_window.hpp"

namespace kestova::bench {

void YesDialogs::show_error(const QString&, const QString& text) {
    std::printf("error: %s\n", qPrintable(text.left(200)));
}

void YesDialogs::show_warning(const QString&, const QString& text) {
    std::printf("warning: %s\n", qPrintable(text.left(200)));
}

bool YesDialogs::ask_yes_no(const QString&, const QString&) {
    answered = std::chrono::steady_clock::now();
    return true;
}

std::unique_ptr<Progress> YesDialogs::start_progress(const QString& label, std::size_t) {
    return std::make_unique<ProgressWindow>(nullptr, label, std::chrono::milliseconds(500));
}

}  // namespace kestova::bench
