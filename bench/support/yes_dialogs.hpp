#pragma once

#include <chrono>
#include <cstdint>

#include "app/dialogs.hpp"

namespace kestova::bench {

// Says yes to every question and notes when it did; errors and warnings are
// printed. Runs are watched by the real progress window, so its cost is in
// the figures.
class YesDialogs : public Dialogs {
public:
    std::chrono::steady_clock::time_point answered;
    // The first run (the batch) is cancelled before this file; by default never.
    std::size_t cancel_first_at = SIZE_MAX;

    void show_error(const QString& title, const QString& text) override;
    void show_info(const QString&, const QString&) override {}
    void show_warning(const QString& title, const QString& text) override;
    using Dialogs::ask_yes_no;
    bool ask_yes_no(const QString& title, const QString& text, Default button) override;
    QString choose_folder(const QString&) override { return {}; }
    std::unique_ptr<Progress> start_progress(const QString& label, std::size_t total) override;
    std::unique_ptr<Progress> start_scan_progress(const QString& label) override;
};

}  // namespace kestova::bench
