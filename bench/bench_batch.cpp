// Batch rename and undo through the window's own operations (questions answered
// yes), timed from the confirmation to the report, beside the physical floor:
// one no-replace rename per file relative to an open handle of the folder. The
// batch includes its journal, whose share is also timed on its own. The first
// pass of renames after another runs longer on this file system, so the program
// and the floor take turns at going first. KESTOVA_BENCH_FILES puts the files
// elsewhere (scripts/bench-share: on an sshfs mount).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/kestova_app.hpp"
#include "journal/batch_journal.hpp"
#include "renaming/no_replace_rename.hpp"
#include "support/bench_support.hpp"
#include "support/yes_dialogs.hpp"

namespace {

using namespace kestova;
using Clock = std::chrono::steady_clock;

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

// The undo's floor also tests each name before its rename, as the undo must.
double floor_renames(const std::filesystem::path& folder, const std::vector<std::string>& from,
                     const std::string& add, const std::string& remove, bool test_first = false) {
    const auto start = Clock::now();
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string target;
    struct stat st {};
    for (const auto& name : from) {
        target = remove.empty() ? add + name : name.substr(remove.size());
        if (test_first && ::fstatat(fd, name.c_str(), &st, 0) != 0) continue;
        rename_no_replace(DirHandle{fd}, name.c_str(), DirHandle{fd}, target.c_str());
    }
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    const auto sizes = bench::sizes_from(argc, argv, {100'000, 1'000'000});
    const auto work = bench::bench_base() / "batch-work";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);  // where the program keeps its data files

    std::printf("%10s %10s %10s %8s %10s %8s %10s %10s %8s\n", "files", "batch s", "floor s", "ratio",
                "journal s", "share", "undo s", "floor s", "ratio");
    std::vector<std::tuple<std::size_t, double, double>> ratios;
    for (const std::size_t count : sizes) {
        // The files may lie elsewhere (a share), the program's data files staying here.
        const char* files = std::getenv("KESTOVA_BENCH_FILES");
        const auto folder =
            bench::file_folder(files ? std::filesystem::path(files) : bench::bench_base(), count);
        const auto original = names_in(folder);

        std::vector<double> batch, journal, undo, floor_batch, floor_undo;
        std::vector<std::string> renamed;
        for (const auto& name : original) renamed.push_back("trip_" + name);
        // Even, so that each goes first as often as the other.
        const int rounds = count >= 1'000'000 ? 4 : 8;
        for (int round = 0; round < rounds; ++round) {
            // The first pass of renames after another kind runs longer; an untimed
            // pass there and back leaves the folder as the program's and the
            // floor's own runs leave it, so that each timed batch follows the same kind of pass.
            const auto floor_pass = [&] {
                return std::pair(floor_renames(folder, original, "trip_", ""),
                                 floor_renames(folder, renamed, "", "trip_", true));
            };
            floor_pass();

            const auto program = [&] {
                auto root = std::make_unique<QWidget>();
                auto owned = std::make_unique<bench::YesDialogs>();
                bench::YesDialogs* dialogs = owned.get();
                KestovaApp app(root.get(), std::move(owned));
                Clock::time_point reported;
                app.status_var->add_view([&](const QString&) { reported = Clock::now(); });

                app.folder_var->set(QString::fromStdString(folder.string()));
                app.prefix_var->set(QStringLiteral("trip"));
                app.connector_var->set(QStringLiteral("_"));
                app.generate_preview();
                // The journal's part of the batch: the plan written and flushed to the disk.
                journal.push_back(bench::seconds_of([&] {
                    write_batch_journal("bench.journal", *app.preview_info, static_cast<std::int32_t>(count));
                }));
                std::filesystem::remove("bench.journal");
                app.confirm_and_rename();
                batch.push_back(std::chrono::duration<double>(reported - dialogs->answered).count());
                app.undo_last_operation();
                undo.push_back(std::chrono::duration<double>(reported - dialogs->answered).count());
            };
            const auto floor = [&] {
                const auto [there, back] = floor_pass();
                floor_batch.push_back(there);
                floor_undo.push_back(back);
            };
            // In turn, so that neither always runs in the other's wake.
            if (round % 2 == 0) {
                program();
                floor();
            } else {
                floor();
                program();
            }
        }
        using bench::median;
        std::printf("%10zu %10.3f %10.3f %8.3f %10.3f %8.3f %10.3f %10.3f %8.3f\n", count, median(batch),
                    median(floor_batch), median(batch) / median(floor_batch), median(journal),
                    median(journal) / median(batch), median(undo), median(floor_undo),
                    median(undo) / median(floor_undo));
        std::fflush(stdout);
        ratios.push_back({count, median(batch) / median(floor_batch), median(undo) / median(floor_undo)});
    }
    for (const auto& [count, batch, undo] : ratios) {
        std::printf("batch %zu files: %.3f of the floor\n", count, batch);
        std::printf("undo %zu files: %.3f of the floor\n", count, undo);
    }
    return 0;
}
