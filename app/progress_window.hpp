#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "renaming/progress.hpp"

class QProgressDialog;
class QWidget;

namespace kestova {

// The progress of a long batch, undo or preview: a modal dialog with a bar,
// "done / total" (or the count so far while the total is not known) and a
// cancel button, shown only once the run has taken longer than the delay, so
// short runs look as they always did. Until then the window repaints and
// answers the window manager but takes no input; a close request is refused
// while the run lasts, since the run holds the window's state.
class ProgressWindow : public Progress {
public:
    ProgressWindow(QWidget* parent, QString label, std::chrono::milliseconds delay);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    bool stop_before(std::size_t done) override;
    void show(std::size_t done, std::size_t total) override;

private:
    QString count_text(std::size_t done, std::size_t total) const;

    QPointer<QWidget> parent_;
    QString label_;
    static constexpr auto kUpdateInterval = std::chrono::milliseconds(250);
    std::chrono::steady_clock::time_point show_at_;
    std::chrono::steady_clock::time_point next_update_{};
    std::unique_ptr<QProgressDialog> dialog_;
    std::unique_ptr<QObject> close_guard_;
    bool cancelled_ = false;
};

// Carries a progress across threads: the work's side stores, the window's
// side passes it on and brings back the answer to stop.
class RelayedProgress : public Progress {
public:
    bool stop_before(std::size_t) override { return stop_.load(std::memory_order_relaxed); }
    void show(std::size_t done, std::size_t total) override {
        done_.store(done, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
    }
    void pass_on(Progress& shown) {
        const std::size_t done = done_.load(std::memory_order_relaxed);
        shown.show(done, total_.load(std::memory_order_relaxed));
        if (shown.stop_before(done)) stop_.store(true, std::memory_order_relaxed);
    }

private:
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> total_{0};
    std::atomic<bool> stop_{false};
};

// Gives the calling thread a file table of its own where the system allows it
// (Linux). The window's threads (the X reader, the accessibility bus) share
// one, and then every call that names a folder handle counts a reference on
// it; alone in its table a thread's calls cost what a lone program's do. What
// the thread opens afterwards exists only for it: it must close it itself.
void take_own_file_table();

// True where take_own_file_table does something.
#ifdef __linux__
inline constexpr bool kOwnFileTables = true;
#else
inline constexpr bool kOwnFileTables = false;
#endif

// Runs work(progress) on a thread of its own and returns its result. A call
// that blocks for seconds (a drive that lists a folder in one slow read) then
// leaves this thread painting the window and showing `shown`, whose cancel
// the work sees at its next look. Only reads may happen there: the window's
// state belongs to this thread. The work closes every descriptor it opens.
template <class Work>
auto run_beside_window(Progress& shown, Work work) {
    RelayedProgress relay;
    auto result = std::async(std::launch::async, [&] {
        take_own_file_table();
        return work(&relay);
    });
    while (result.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready) relay.pass_on(shown);
    return result.get();
}

// Runs work(progress) watched by `shown`: beside the window where a file
// table of its own makes its calls cheaper, or where one call may block for
// seconds; else on this thread, between its looks at the dialog, since a
// thread that shares the window's file table makes every call a little dearer.
template <class Work>
auto run_watched(Progress& shown, bool may_block_long, Work work) {
    if (!may_block_long && !kOwnFileTables) return work(&shown);
    return run_beside_window(shown, std::move(work));
}

}  // namespace kestova
