// How long the history window takes to open with a full history (100
// entries): from the call until it is shown and has drawn its list from the
// index, the folders' looks going on behind it. Offscreen unless another
// platform is chosen.
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/history_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    char pattern[] = "/tmp/kestova-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    kestova::UndoHistory history((dir / "kestova_undo.pkl").string(),
                                 (dir / "kestova_batch.journal").string(),
                                 (dir / "kestova_history").string());
    history.open();
    const std::size_t entries = kestova::UndoHistory::kMostEntries;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string folder = (dir / ("folder " + std::to_string(i % 7))).string();
        std::filesystem::create_directories(folder);
        kestova::HistoryEntry entry;
        entry.time = 1'800'000'000 + static_cast<std::int64_t>(i) * 60;
        entry.folder = folder;
        entry.prefix = "trip" + std::to_string(i);
        entry.connector = "_";
        entry.planned = entry.renamed = entry.left = 1;
        const kestova::UndoRecord record{{{folder + "/a.jpg", folder + "/trip_a.jpg"}}, folder, 1};
        history.add_batch(entry, record, false);
    }
    QWidget root;
    root.resize(800, 600);
    root.show();
    std::printf("| entries | window open |\n|---:|---:|\n");
    for (int run = 0; run < 3; ++run) {
        const Clock::time_point start = Clock::now();
        kestova::HistoryWindow window(&root, history, {});
        window.show();
        QApplication::processEvents();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("| %zu | %.3f s |\n", history.entries().size(), seconds);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
