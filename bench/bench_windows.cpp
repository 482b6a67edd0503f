// Kestova's preview, batch and undo on Windows (under Wine here) beside the
// Windows floor: for the preview one FindFirstFileExW listing and one
// existence test per name, and the listing alone (its attributes answer for
// every file that is not a reparse point, as the preview takes them); for the batch one MoveFileExW without
// replacing per file; for the undo the existence test and that move. The batch includes its journal and its
// record, as the window's does. Program and floor take turns at going first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/batch_journal.hpp"
#include "renaming/batch.hpp"
#include "renaming/preview.hpp"
#include "renaming/undo.hpp"
#include "state/undo_record.hpp"
#include "support/bench_support.hpp"

namespace {

using namespace kestova;

std::vector<std::wstring> floor_listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileExW((L"\\\\?\\" + folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return names;
}

std::size_t floor_preview(const std::wstring& folder) {
    std::size_t existing = 0;
    const std::wstring base = L"\\\\?\\" + folder + L"\\";
    for (const std::wstring& name : floor_listing(folder))
        existing += ::GetFileAttributesW((base + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    return existing;
}

// Adds or takes away the prefix of every name; the undo's floor tests each first.
void floor_moves(const std::wstring& folder, const std::vector<std::wstring>& names, bool undo) {
    const std::wstring base = L"\\\\?\\" + folder + L"\\";
    std::wstring from, to;
    for (const std::wstring& name : names) {
        from = base + (undo ? L"trip_" + name : name);
        to = base + (undo ? name : L"trip_" + name);
        if (undo && ::GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        ::MoveFileExW(from.c_str(), to.c_str(), 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto sizes = bench::sizes_from(argc, argv, {20'000});
    // The batch of 20,000 files takes minutes under Wine whoever renames: the preview may be timed alone.
    const bool preview_only = std::getenv("KESTOVA_BENCH_PREVIEW_ONLY") != nullptr;
    const auto work = bench::bench_base() / "windows-work";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);  // where the journal and the record go
    std::printf("%8s %10s %10s %7s %10s %7s %10s %10s %7s %10s %10s %7s\n", "files", "preview s", "floor s",
                "ratio", "listing s", "ratio", "batch s", "floor s", "ratio", "undo s", "floor s", "ratio");
    for (const std::size_t count : sizes) {
        const std::wstring folder =
            std::filesystem::absolute(bench::file_folder(bench::bench_base(), count)).wstring();
        const std::vector<std::wstring> names = floor_listing(folder);
        // Wine's own time grows with the square of the folder's size: fewer rounds for large ones.
        const int runs = count > 10'000 ? 1 : 3;
        const auto [preview, preview_floor] = bench::interleaved_medians(
            runs, [&] { prepare_preview(folder, L"trip", L"_"); }, [&] { floor_preview(folder); });
        // Against the listing alone: a preview is cheap beside a batch, so more rounds.
        const auto [preview_again, listing] = bench::interleaved_medians(
            count > 20'000 ? 1 : 5, [&] { prepare_preview(folder, L"trip", L"_"); },
            [&] { floor_listing(folder); });
        if (preview_only) {
            std::printf("%8zu %10.3f %10.3f %7.3f %10.3f %7.3f\n", count, preview, preview_floor,
                        preview / preview_floor, listing, preview_again / listing);
            std::printf("windows preview %zu files: %.3f of the floor, %.3f of the listing alone\n", count,
                        preview / preview_floor, preview_again / listing);
            std::fflush(stdout);
            continue;
        }

        // Each round renames and undoes once through the program and once
        // through the floor, the order changing from round to round.
        std::vector<double> batch, batch_floor, undo, undo_floor;
        for (int round = 0; round < runs; ++round) {
            const auto ours = [&] {
                const PreviewOutcome outcome = prepare_preview(folder, L"trip", L"_");
                const auto planned = static_cast<std::int32_t>(outcome.plan.files.size());
                std::optional<UndoRecord> record;
                // From the confirmation on: the check that every file is still
                // there, the journal, the renames and the record.
                batch.push_back(bench::seconds_of([&] {
                    count_missing(outcome.plan.folder_path, outcome.plan.files);
                    write_batch_journal("kestova_batch.journal", outcome.plan, planned);
                    BatchResult result = rename_batch(outcome.plan);
                    record.emplace(UndoRecord{std::move(result.rename_operations), folder, planned});
                    finish_batch_journal("kestova_batch.journal", "kestova_undo.pkl", *record, true);
                }));
                undo.push_back(bench::seconds_of([&] { undo_renames(record->operations); }));
            };
            const auto floor = [&] {
                batch_floor.push_back(bench::seconds_of([&] { floor_moves(folder, names, false); }));
                undo_floor.push_back(bench::seconds_of([&] { floor_moves(folder, names, true); }));
            };
            if (round % 2 == 0) {
                ours();
                floor();
            } else {
                floor();
                ours();
            }
        }
        const double b = bench::median(batch), bf = bench::median(batch_floor);
        const double u = bench::median(undo), uf = bench::median(undo_floor);
        std::printf("%8zu %10.3f %10.3f %7.3f %10.3f %7.3f %10.3f %10.3f %7.3f %10.3f %10.3f %7.3f\n", count,
                    preview, preview_floor, preview / preview_floor, listing, preview_again / listing, b, bf,
                    b / bf, u, uf, u / uf);
        std::printf("windows preview %zu files: %.3f of the floor, %.3f of the listing alone\n", count,
                    preview / preview_floor, preview_again / listing);
        std::printf("windows batch %zu files: %.3f of the floor\n", count, b / bf);
        std::printf("windows undo %zu files: %.3f of the floor\n", count, u / uf);
        std::fflush(stdout);
    }
    return 0;
}
