// Runs a batch the way the window does, journal and record included, so a test
// can kill it with SIGKILL at any point:
//   kestova_batch_runner FOLDER PREFIX [--hold NAME...]
//   kestova_batch_runner --save FILE TEXT   (a data file's save, alone)
//   kestova_batch_runner --undo FOLDER PREFIX NAME...   (an undo of such a batch, alone)
// With --hold the plan is the names given, in their order, and the runner
// waits to be killed once every rename is done, before the record is stored.
// The data files go to the working directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "journal/batch_journal.hpp"
#include "renaming/folder_scan.hpp"
#include "renaming/undo.hpp"
#include "state/file_io.hpp"

int main(int argc, char** argv) {
    using namespace kestova;
    if (argc < 3) return 2;
    if (std::strcmp(argv[1], "--save") == 0) return argc == 4 && replace_file(argv[2], argv[3]) ? 0 : 1;
    // --undo FOLDER PREFIX NAME...: gives each PREFIX_NAME its name back.
    if (std::strcmp(argv[1], "--undo") == 0) {
        if (argc < 5) return 2;
        PathPairs pairs;
        for (int i = 4; i < argc; ++i)
            pairs.push_back(std::string(argv[2]) + "/" + argv[i],
                            std::string(argv[2]) + "/" + argv[3] + "_" + argv[i]);
        std::puts("undoing");
        std::fflush(stdout);
        const UndoOutcome outcome = undo_renames(pairs);
        std::printf("undone %zu, failed %zu, untouched %zu, drive gone %d\n", outcome.success_count,
                    outcome.failed_operations.size(), outcome.untouched, outcome.drive_gone ? 1 : 0);
        std::fflush(stdout);
        return outcome.success_count == pairs.size() ? 0 : 1;
    }
    const bool hold = argc > 3 && std::strcmp(argv[3], "--hold") == 0;
    NameList names;
    if (hold) {
        for (int i = 4; i < argc; ++i) names.push_back(argv[i]);
    } else {
        std::error_code error;
        auto listed = list_regular_files(argv[1], error);
        if (!listed) return 3;
        names = std::move(*listed);
    }
    const PreviewPlan plan{argv[1], argv[2], "_", std::move(names)};
    const auto planned = static_cast<std::int32_t>(plan.files.size());
    const bool journaled = static_cast<bool>(write_batch_journal("kestova_batch.journal", plan, planned));
    std::puts("renaming");  // the test may kill from here on
    std::fflush(stdout);
    LinkWayMark link_way("kestova_batch.journal");
    BatchResult result = rename_batch(plan, nullptr, {}, journaled ? LinkWay(std::ref(link_way)) : LinkWay());
    std::printf("renamed %zu, failed %zu, untouched %zu, drive gone %d\n", result.success_count(),
                result.failed_files.size(), result.untouched, result.drive_gone ? 1 : 0);
    std::fflush(stdout);
    if (hold) {
        std::puts("renamed");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    const bool whole_plan = journaled && result.failed_files.empty();
    const UndoRecord record{std::move(result.rename_operations), plan.folder_path, planned};
    return finish_batch_journal("kestova_batch.journal", "kestova_undo.pkl", record, whole_plan) ? 0 : 1;
}
