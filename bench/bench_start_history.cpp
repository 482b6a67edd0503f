// What a start pays for an undo history: the window built in a data folder
// with a hundred entries, one of them of a million pairs, beside one with the
// same record alone (as an older version left it). The start reads the index
// and the record, never an older entry's record.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/kestova_app.hpp"
#include "journal/undo_history.hpp"
#include "state/undo_store.hpp"
#include "support/bench_support.hpp"
#include "support/yes_dialogs.hpp"

namespace {

using namespace kestova;
namespace fs = std::filesystem;

UndoRecord record_of(const std::string& folder, std::size_t pairs) {
    UndoRecord record{{}, folder, static_cast<std::int32_t>(pairs)};
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::string name = "IMG_" + std::to_string(10'000'000 + i) + "_holiday.jpg";
        record.operations.push_back(folder + "/" + name, folder + "/trip_" + name);
    }
    return record;
}

// A data folder whose history holds `entries` entries; the one of `big` pairs
// is the newest (the record) or the oldest.
void make_history(const fs::path& at, std::size_t entries, const UndoRecord& big, bool big_is_newest) {
    fs::remove_all(at);
    fs::create_directories(at);
    fs::current_path(at);
    UndoHistory history("kestova_undo.pkl", "kestova_batch.journal", "kestova_history");
    history.open();
    const UndoRecord small = record_of("/home/user/Pictures/day", 20);
    for (std::size_t i = 0; i < entries; ++i) {
        const bool is_big = big_is_newest ? i + 1 == entries : i == 0;
        const UndoRecord& record = is_big ? big : small;
        HistoryEntry entry;
        entry.folder = record.folder;
        entry.planned = record.operations.size();
        history.add_batch(entry, record, false);
    }
}

double start_seconds(const fs::path& at) {
    fs::current_path(at);
    return bench::median_seconds(5, [] {
        auto root = std::make_unique<QWidget>();
        KestovaApp app(root.get(), std::make_unique<bench::YesDialogs>());
        root->show();
        QApplication::processEvents();
    });
}

}  // namespace

int main(int argc, char** argv) {
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    const auto sizes = bench::sizes_from(argc, argv, {1'000'000});
    const fs::path base = bench::bench_base() / "start-history";
    std::printf("%10s %14s %14s %14s %8s\n", "pairs", "record alone", "100, newest", "100, oldest", "ratio");
    for (const std::size_t pairs : sizes) {
        const UndoRecord big = record_of("/home/user/Pictures/2024-08 Hokkaido/raw exports", pairs);
        const fs::path alone = base / "alone";
        fs::remove_all(alone);
        fs::create_directories(alone);
        save_undo_record((alone / "kestova_undo.pkl").string(), big);
        make_history(base / "newest", 100, big, true);
        make_history(base / "oldest", 100, big, false);
        const double one = start_seconds(alone), newest = start_seconds(base / "newest"),
                     oldest = start_seconds(base / "oldest");
        std::printf("%10zu %12.3f s %12.3f s %12.3f s %8.3f\n", pairs, one, newest, oldest, newest / one);
        std::printf("start history %zu pairs: %.3f of the start with the record alone\n", pairs,
                    newest / one);
    }
    fs::current_path(base);
    return 0;
}
