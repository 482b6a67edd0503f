#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QSocketNotifier>
#ifdef _WIN32
#include <QWinEventNotifier>
#endif
#include <QTranslator>
#include <QWidget>
#include <vector>
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include "app/event_hook.hpp"
#include "app/kestova_app.hpp"
#include "app/window_front.hpp"
#include "desktop/data_folder.hpp"
#include "desktop/hand_over.hpp"
#include "desktop/start_request.hpp"
#include "state/instance_lock.hpp"

namespace {

// The arguments as the system holds them: the bytes of argv on POSIX, the
// wide command line on Windows (argv there is in the ANSI code page).
std::vector<kestova::NativeString> start_arguments(int argc, char* argv[]) {
    std::vector<kestova::NativeString> arguments;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            std::wstring argument = wide[i];
            // Explorer's "%V" of a drive's root is "C:\" in quotes, which the
            // rules of the command line read as C:" (no name holds a quote).
            if (argument.size() == 3 && argument[1] == L':' && argument[2] == L'"') argument[2] = L'\\';
            arguments.push_back(std::move(argument));
        }
        ::LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
#endif
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A folder, or files of one folder, read before anything moves the working directory.
    const kestova::StartRequest request = kestova::read_start_request(start_arguments(argc, argv));
    int qt_argc = 1;  // Qt takes none of them
    QApplication application(qt_argc, argv);
    // The window is Chinese; so are Qt's own dialogs, such as the folder chooser.
    QTranslator qt_texts;
    if (qt_texts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_texts);
#ifdef _WIN32
    // Latin and Chinese in one sans face: Chinese Windows' own UI font, and
    // where it is missing (Wine, whose SimSun draws Latin with serifs) a face
    // of the same kind.
    for (const char* family : {"Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans CJK SC"}) {
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family))) continue;
        QFont font = QApplication::font();
        font.setFamilies({QString::fromLatin1(family)});
        QApplication::setFont(font);
        break;
    }
#endif
    QApplication::setDesktopFileName(QStringLiteral("kestova"));
    QIcon icon(QStringLiteral(":/kestova.svg"));
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/kestova-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    kestova::announce_running();
    // Started on a folder (a file manager's menu gives no useful working
    // directory): the menu's data folder; otherwise the working directory.
    if (request.kind != kestova::StartRequest::Kind::none)
        kestova::enter_menu_data_folder();
    else
        kestova::enter_app_data_folder();
    // A second Kestova here would save over the first one's files and take its
    // running batch's journal for a cut-off one: it touches no data file.
    kestova::InstanceLock lock(kestova::kLockFileName);
    const QString data_folder = QDir::toNativeSeparators(QDir::currentPath());
    // The note names a holder the system's lock cannot see: another spelling of
    // the folder here, or another machine on a share.
    const auto& noted = lock.note_found();
    const bool running_here = noted && kestova::runs_here(*noted);
    if (noted && !running_here && noted->machine != kestova::this_process_as_holder().machine) {
        // Taken as live: a crash there leaves the note, so the user decides.
        const bool take_over = kestova::QtDialogs(nullptr).ask_yes_no(
            QStringLiteral("提示"),
            QStringLiteral("数据文件夹 %1 正由另一台电脑（%2）上的 Kestova 使用\n\n"
                           "两个窗口同时使用同一个数据文件夹，一个窗口的撤销可能撤销另一个窗口的重命名。"
                           "只有在那台电脑上的 Kestova 已经关闭（例如意外退出）时才应接管。是否接管？")
                .arg(data_folder, QString::fromStdString(noted->machine_name)),
            kestova::Dialogs::Default::no);
        if (!take_over) return 0;
    }
    const bool held = lock.state() == kestova::InstanceLock::State::held_elsewhere || running_here;
    // A folder or files for the Kestova running here (not on another
    // machine): handed to it, and it comes forward.
    const bool local_holder = !noted || noted->machine == kestova::this_process_as_holder().machine;
    if (held && local_holder &&
        (request.kind == kestova::StartRequest::Kind::folder ||
         request.kind == kestova::StartRequest::Kind::files) &&
        kestova::hand_over(kestova::kHandOverFileName, request)) {
        const auto holder = running_here ? std::optional<std::int64_t>(noted->pid)
                                         : kestova::lock_holder(kestova::kLockFileName);
        // Where the desktop lets no program bring another forward (Wayland), a box says where it went.
        if (!holder || !kestova::bring_to_front(*holder))
            kestova::QtDialogs(nullptr).show_info(
                QStringLiteral("提示"),
                QStringLiteral("已交给正在运行的 Kestova: %1")
                    .arg(QString::fromStdString(kestova::display_text(request.folder))));
        return 0;
    }
    if (held) {
        // The running window comes forward; the box then tells why.
        if (running_here)
            kestova::bring_to_front(noted->pid);
        else if (const auto holder = kestova::lock_holder(kestova::kLockFileName))
            kestova::bring_to_front(*holder);
        // The working folder, not the photos: where its settings and undo live.
        kestova::QtDialogs(nullptr).show_info(
            QStringLiteral("提示"),
            QStringLiteral("Kestova 已在文件夹 %1 中运行（它的设置和撤销记录保存在这里），"
                           "同一文件夹中不能再启动一个。")
                .arg(data_folder));
        return 0;
    }
    lock.note_holder(kestova::this_process_as_holder());
    // The door for later starts in this data folder, open while this one runs.
    kestova::HandOverPort port(kestova::kHandOverFileName);
    auto* root = new QWidget;  // deleted once closed
    kestova::KestovaApp app(root);
    app.take_start_request(request);
    const auto take_handed = [&port, &app] {
        if (const auto handed = port.take()) app.take_handed_over(*handed);
    };
#ifdef _WIN32
    if (port.event() != nullptr) {
        auto* door = new QWinEventNotifier(port.event(), root);
        QObject::connect(door, &QWinEventNotifier::activated, root, take_handed);
    }
#else
    if (port.descriptor() >= 0) {
        auto* door = new QSocketNotifier(port.descriptor(), QSocketNotifier::Read, root);
        QObject::connect(door, &QSocketNotifier::activated, root, take_handed);
    }
#endif
    // Saving reads the controls, so it comes before the window goes.
    const auto on_closing = [&app] { app.save_config(); };
    kestova::install_close_handler(root, on_closing);
    root->show();
    return QApplication::exec();
}
