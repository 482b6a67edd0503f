// The whole program's peak memory for a batch and its undo: the window's own
// preview, batch and undo of a folder of files, once, in a process that holds
// nothing else, read from the kernel's high-water mark of resident memory.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/dialogs.hpp"
#include "app/kestova_app.hpp"
#include "app/progress_window.hpp"
#include "support/bench_support.hpp"

namespace {

using namespace kestova;

class YesDialogs : public Dialogs {
public:
    void show_error(const QString&, const QString& text) override {
        std::printf("error: %s\n", qPrintable(text.left(200)));
    }
    void show_info(const QString&, const QString&) override {}
    void show_warning(const QString&, const QString& text) override {
        std::printf("warning: %s\n", qPrintable(text.left(200)));
    }
    bool ask_yes_no(const QString&, const QString&) override { return true; }
    QString choose_folder(const QString&) override { return {}; }
    std::unique_ptr<Progress> start_progress(const QString& label, std::size_t) override {
        return std::make_unique<ProgressWindow>(nullptr, label, std::chrono::milliseconds(500));
    }
};

// A line of /proc/self/status, in MiB.
double status_mib(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    const auto sizes = bench::sizes_from(argc, argv, {1'000'000});
    const std::size_t count = sizes.front();  // one size a process, so the peak is its own
    const auto folder = bench::file_folder(bench::bench_base(), count);
    const auto work = bench::bench_base() / "batch-memory-work";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    const double at_start = status_mib("VmHWM:");
    {
        auto root = std::make_unique<QWidget>();
        KestovaApp app(root.get(), std::make_unique<YesDialogs>());
        app.folder_var->set(QString::fromStdString(folder.string()));
        app.prefix_var->set(QStringLiteral("trip"));
        app.generate_preview();
        app.confirm_and_rename();
        app.undo_last_operation();
    }
    std::printf("batch memory %zu files: peak resident %.0f MiB (%.0f MiB before the folder was chosen)\n",
                count, status_mib("VmHWM:"), at_start);
    return 0;
}
