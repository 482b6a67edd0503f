// How long the failure report of a batch takes to open: the real error box with
// one line per failed file, timed from the call until the box is shown and
// takes input. Runs on the offscreen platform unless another is chosen.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dialogs.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_to_open(kestova::QtDialogs& dialogs, int lines) {
    QString text = QStringLiteral("成功重命名 0 个文件，失败 %1 个文件:\n\n").arg(lines);
    for (int i = 0; i < lines; ++i) text += QStringLiteral("photo_%1.jpg: File exists\n").arg(i);
    Clock::time_point shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = Clock::now();
            poll.stop();
            box->accept();
        }
    });
    poll.start(0);
    const Clock::time_point start = Clock::now();
    dialogs.show_error(QStringLiteral("部分文件重命名失败"), text);
    return std::chrono::duration<double>(shown - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QWidget root;
    root.resize(600, 500);
    root.show();
    kestova::QtDialogs dialogs(&root);
    std::printf("| failed files | box open |\n|---:|---:|\n");
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 20000, 200000};
    for (int lines : sizes) {
        std::printf("| %d | %.3f s |\n", lines, seconds_to_open(dialogs, lines));
        std::fflush(stdout);
    }
    return 0;
}
