// Runs a batch the way the window does, journal and record included, so a test
// can kill it with SIGKILL at any point: kestova_batch_runner FOLDER PREFIX.
// The data files go to the working directory.
#include <cstdio>
#include <string>

#include "journal/batch_journal.hpp"
#include "renaming/folder_scan.hpp"

int main(int argc, char** argv) {
    using namespace kestova;
    if (argc != 3) return 2;
    std::error_code error;
    auto names = list_regular_files(argv[1], error);
    if (!names) return 3;
    const PreviewPlan plan{argv[1], argv[2], "_", std::move(*names)};
    const auto planned = static_cast<std::int32_t>(plan.files.size());
    const bool journaled = static_cast<bool>(write_batch_journal("kestova_batch.journal", plan, planned));
    std::puts("renaming");  // the test may kill from here on
    std::fflush(stdout);
    BatchResult result = rename_batch(plan);
    const bool whole_plan = journaled && result.failed_files.empty();
    const UndoRecord record{std::move(result.rename_operations), plan.folder_path, planned};
    return finish_batch_journal("kestova_batch.journal", "kestova_undo.pkl", record, whole_plan) ? 0 : 1;
}
