// The whole program's peak memory for a batch and its undo: the window's own
// preview, batch and undo of a folder of files, read from the kernel's
// high-water mark of resident memory. Memory a run has let go of may stay with
// the process, so every run has a fresh process of its own: this one starts
// itself once per run and takes the median. KESTOVA_BENCH_PHASES set: each
// run also says its high-water mark after the preview and after the batch.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/kestova_app.hpp"
#include "support/bench_support.hpp"
#include "support/yes_dialogs.hpp"

namespace {

using namespace kestova;

// A line of /proc/self/status, in MiB.
double status_mib(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return -1;
}

// How the batch ends: every file renamed (the journal becomes the record), one
// failure or a cancel (the record is written frame by frame).
enum class Ending { whole, failure, cancel };
const char* const kEndings[] = {"whole", "failure", "cancel"};

// One run in this process: the peak in MiB and before the folder was chosen.
std::pair<double, double> one_run(std::size_t count, Ending ending, char** argv) {
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    const auto folder = bench::file_folder(bench::bench_base(), count);
    const auto work = bench::bench_base() / "batch-memory-work";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    const double at_start = status_mib("VmHWM:");
    {
        auto root = std::make_unique<QWidget>();
        auto dialogs = std::make_unique<bench::YesDialogs>();
        if (ending == Ending::cancel) dialogs->cancel_first_at = count - count / 10;
        KestovaApp app(root.get(), std::move(dialogs));
        app.folder_var->set(QString::fromStdString(folder.string()));
        app.prefix_var->set(QStringLiteral("trip"));
        app.generate_preview();
        if (std::getenv("KESTOVA_BENCH_PHASES"))
            std::fprintf(stderr, "after preview %.1f\n", status_mib("VmHWM:"));
        // The last planned file's new name is taken: it fails, the rest are renamed.
        const std::filesystem::path blocker =
            folder / ("trip_" + NativeString(app.preview_info->files.back()));
        if (ending == Ending::failure) std::ofstream{blocker};
        app.confirm_and_rename();
        if (std::getenv("KESTOVA_BENCH_PHASES"))
            std::fprintf(stderr, "after batch %.1f\n", status_mib("VmHWM:"));
        app.undo_last_operation();
        if (ending == Ending::failure) std::filesystem::remove(blocker);
    }
    return {status_mib("VmHWM:"), at_start};
}

// Runs this program for one run of `count` files and reads its figures.
std::optional<std::pair<double, double>> run_apart(std::size_t count, Ending ending) {
    std::string command = "'";
    command += std::filesystem::read_symlink("/proc/self/exe").string();
    command += "' --run ";
    command += std::to_string(count);
    command += ' ';
    command += kEndings[static_cast<int>(ending)];
    std::FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) return std::nullopt;
    double peak = -1, at_start = -1;
    char line[512];
    while (std::fgets(line, sizeof line, child) != nullptr)
        if (std::sscanf(line, "peak %lf %lf", &peak, &at_start) != 2) std::fputs(line, stdout);
    if (::pclose(child) != 0 || peak < 0) return std::nullopt;
    return std::pair(peak, at_start);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--run") {
        Ending ending = Ending::whole;
        for (const Ending e : {Ending::whole, Ending::failure, Ending::cancel})
            if (argv[3] == std::string(kEndings[static_cast<int>(e)])) ending = e;
        const auto [peak, at_start] = one_run(std::strtoull(argv[2], nullptr, 10), ending, argv);
        std::printf("peak %.1f %.1f\n", peak, at_start);
        return 0;
    }
    constexpr int kRuns = 3;
    bool failed = false;
    const char* const endings[] = {"", " ending with a failure", " cancelled at 90 %"};
    for (const std::size_t count : bench::sizes_from(argc, argv, {100'000, 1'000'000})) {
        for (const Ending ending : {Ending::whole, Ending::failure, Ending::cancel}) {
            std::vector<double> peaks, at_start;
            for (int run = 0; run < kRuns; ++run) {
                const auto figures = run_apart(count, ending);
                if (!figures) {
                    std::printf("batch memory %zu files: a run failed\n", count);
                    return 1;
                }
                peaks.push_back(figures->first);
                at_start.push_back(figures->second);
            }
            std::printf(
                "batch memory %zu files%s: peak resident %.0f MiB (%.0f MiB before the folder was chosen), "
                "median of %d runs\n",
                count, endings[static_cast<int>(ending)], bench::median(peaks), bench::median(at_start),
                kRuns);
            std::fflush(stdout);
            // 98 MiB at 1,000,000 files; 175 when the plan kept each name as a
            // string of its own and the record both names of every pair.
            const double bound = 32 + 96.0 * static_cast<double>(count) / 1e6;
            if (bench::median(peaks) > bound) {
                std::printf("batch memory %zu files%s: FAILED, the peak passes %.0f MiB\n", count,
                            endings[static_cast<int>(ending)], bound);
                failed = true;
            }
        }
    }
    return failed ? 1 : 0;
}
