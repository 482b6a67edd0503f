#pragma once

#include <chrono>
#include <cstddef>

namespace kestova {

// Watches a long run of renames: told now and then how far it has come, and
// asked before each file whether to stop.
class Progress {
public:
    virtual ~Progress() = default;
    // Asked before each file; true stops the run there. Must be cheap.
    virtual bool stop_before(std::size_t done) = 0;
    // Told how far the run has come, at most every few hundredths of a second.
    virtual void show(std::size_t done, std::size_t total) = 0;
};

// Passes the count on to a Progress by time, not per file, so a fast run pays
// for no more than a clock reading every few files.
class ProgressTicker {
public:
    ProgressTicker(Progress* progress, std::size_t total) : progress_(progress), total_(total) {}

    bool stop_before(std::size_t done) {
        if (progress_ == nullptr) return false;
        if (done % kFilesPerLook == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next_) {
                next_ = now + kInterval;
                progress_->show(done, total_);
            }
        }
        return progress_->stop_before(done);
    }

    // Told once the run has ended, so a dialog that is up ends at the count done.
    void finish(std::size_t done) {
        if (progress_ != nullptr) progress_->show(done, total_);
    }

private:
    static constexpr std::size_t kFilesPerLook = 16;
    static constexpr auto kInterval = std::chrono::milliseconds(40);
    Progress* progress_;
    std::size_t total_;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace kestova
