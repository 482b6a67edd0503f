// The window's own preview (folder test, listing, existence check, preview text
// shown, plan and status) beside two floors: one listing and one existence test
// per kept name, relative to an open handle of the folder; and the listing
// alone, whose entry type answers the regular-file test (a stat only for links
// and entries of unknown type), what any preview must at least pay to be told
// the names once. The heap it needs beyond the names is that of the preview's core.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kestova_app.hpp"
#include "renaming/preview.hpp"
#include "support/bench_support.hpp"
#include "support/yes_dialogs.hpp"

namespace {

using namespace kestova;

std::size_t floor_preview(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    const int fd = ::dirfd(dir);
    const std::vector<std::string> names = bench::floor_listing(dir);
    std::size_t existing = 0;
    for (const auto& name : names) {
        struct stat st {};
        existing += ::fstatat(fd, name.c_str(), &st, 0) == 0;
    }
    ::closedir(dir);
    return existing;
}

std::size_t listing_alone(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    const int fd = ::dirfd(dir);
    std::size_t files = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_REG) {
            ++files;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            files += ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
    }
    ::closedir(dir);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    const auto sizes = bench::sizes_from(argc, argv, {10'000, 100'000, 1'000'000});
    const auto work = bench::bench_base() / "preview-work";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);  // where the program keeps its data files
    auto root = std::make_unique<QWidget>();
    KestovaApp app(root.get(), std::make_unique<bench::YesDialogs>());
    app.prefix_var->set(QStringLiteral("trip"));
    app.connector_var->set(QStringLiteral("_"));
    std::vector<std::pair<std::size_t, double>> ratios, listing_ratios;
    std::printf("%10s %12s %12s %8s %12s %8s %12s %16s\n", "files", "preview ms", "floor ms", "ratio",
                "listing ms", "ratio", "ns/file", "bytes/file extra");
    for (const std::size_t count : sizes) {
        const std::string folder = bench::file_folder(bench::bench_base(), count).string();
        const int runs = count >= 1'000'000 ? 10 : 16;
        app.folder_var->set(QString::fromStdString(folder));
        std::size_t planned = 0;
        const auto [ours, floor] = bench::interleaved_medians(
            runs,
            [&] {
                app.generate_preview();
                planned = app.preview_info ? app.preview_info->files.size() : 0;
            },
            [&] { floor_preview(folder); });
        ratios.emplace_back(count, ours / floor);
        const auto [ours_again, listing] = bench::interleaved_medians(
            runs, [&] { app.generate_preview(); }, [&] { listing_alone(folder); });
        listing_ratios.emplace_back(count, ours_again / listing);

        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        std::size_t name_bytes = 0;
        {
            const PreviewOutcome outcome = prepare_preview(folder, "trip", "_");
            for (const auto& name : outcome.plan.files) name_bytes += name.size();
        }
        const double extra = (static_cast<double>(bench::heap_peak() - before) - name_bytes) / count;
        if (planned != count) std::printf("planned %zu of %zu files!\n", planned, count);
        std::printf("%10zu %12.2f %12.2f %8.3f %12.2f %8.3f %12.1f %16.1f\n", count, ours * 1e3, floor * 1e3,
                    ours / floor, listing * 1e3, ours_again / listing, ours * 1e9 / count, extra);
        std::fflush(stdout);
    }
    for (const auto& [count, ratio] : ratios)
        std::printf("preview %zu files: %.3f of the floor\n", count, ratio);
    for (const auto& [count, ratio] : listing_ratios)
        std::printf("preview %zu files: %.3f of the listing alone\n", count, ratio);
    return 0;
}
