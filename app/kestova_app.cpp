#include "app/kestova_app.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <climits>
#include <iostream>

#include "app/event_hook.hpp"
#include "app/file_manager.hpp"
#include "app/grid_cell.hpp"
#include "app/preview_area.hpp"
#include "renaming/batch.hpp"
#include "renaming/undo.hpp"
#include "renaming/whitespace.hpp"
#include "state/settings.hpp"
#include "state/undo_store.hpp"

namespace kestova {

namespace {

QString to_qt(const std::string& utf8) { return QString::fromStdString(utf8); }

QGridLayout* new_grid(QWidget* container) {
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

QHBoxLayout* new_row(QWidget* container) {
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

QWidget* new_frame(const char* name) {
    auto* frame = new QWidget;
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

QLabel* new_label(const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text);
    if (buddy != nullptr) label->setBuddy(buddy);
    return label;
}

QPushButton* new_button(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit* new_entry(const char* name) {
    auto* entry = new QLineEdit;
    entry->setObjectName(QString::fromLatin1(name));
    return entry;
}

QTextCharFormat text_style(const QColor& colour) {
    QTextCharFormat format;
    format.setForeground(colour);
    format.setFontFamilies({QApplication::font().family()});
    format.setFontPointSize(9);
    format.setFontWeight(QFont::Bold);
    return format;
}

// Integer halving rounded toward minus infinity, also for negative numbers.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

WindowOrigin centred_origin(int screen_width, int screen_height, int width, int height) {
    return {floor_half(screen_width - width), floor_half(screen_height - height)};
}

KestovaApp::KestovaApp(QWidget* root_window, std::unique_ptr<Dialogs> dialog_seam)
    : root(root_window),
      dialogs(dialog_seam ? std::move(dialog_seam) : std::make_unique<QtDialogs>(root_window)) {
    root->setWindowTitle(QStringLiteral("Kestova v1.0"));
    center_window(600, 500);
    last_operation.reset();
    config_file = "kestova_config.json";
    undo_file = "kestova_undo.pkl";
    load_config();
    load_undo_info();
    setup_ui();
}

KestovaApp::~KestovaApp() = default;

void KestovaApp::center_window(int width, int height) {
    const QScreen* screen = root->screen();
    const QSize screen_size = screen ? screen->size() : QSize(width, height);
    const WindowOrigin origin = centred_origin(screen_size.width(), screen_size.height(), width, height);
    // Size of the inside, position of the frame's corner: both go to the window
    // system together when the window is first shown.
    root->resize(width, height);
    root->move(origin.x, origin.y);
}

void KestovaApp::setup_ui() {
    auto* window_grid = new_grid(root);
    // The window keeps the size it was given, whatever the controls ask for.
    window_grid->setSizeConstraint(QLayout::SetNoConstraint);
    window_grid->setRowStretch(0, 1);
    window_grid->setColumnStretch(0, 1);
    QWidget* main_frame = new_frame("main_frame");
    place_in_grid(window_grid, main_frame, {0, 0, 1, north | south | west | east, {}});
    auto* grid = new_grid(main_frame);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setColumnStretch(1, 1);

    build_folder_row(grid);
    build_prefix_row(grid);
    build_connector_row(grid);
    build_preview_rows(grid);
    build_button_row(grid);
    build_status_row(grid);
    // No row stretches: extra height stays empty below the last row.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 7, 0, 1, 2);
    grid->setRowStretch(7, 1);

    folder_var->on_change([this] { on_folder_change(); });
    connector_var->on_change([this] { on_connector_change(); });
    prefix_var->on_change([this] { on_prefix_change(); });
    update_undo_status();
}

void KestovaApp::build_folder_row(QGridLayout* grid) {
    QWidget* folder_frame = new_frame("folder_frame");
    auto* frame_grid = new_grid(folder_frame);
    frame_grid->setColumnStretch(0, 1);
    folder_var = std::make_unique<ObservableText>(default_folder);
    folder_entry = new_entry("folder_entry");
    bind_line_edit(*folder_var, folder_entry);
    place_in_grid(frame_grid, folder_entry, {0, 0, 1, west | east, {}});

    QWidget* buttons = new_frame("folder_buttons_frame");
    QHBoxLayout* row = new_row(buttons);
    auto* browse = new_button(QStringLiteral("浏览"), "browse_button");
    auto* open = new_button(QStringLiteral("打开目录"), "open_folder_button");
    QObject::connect(browse, &QPushButton::clicked, browse, [this] { browse_folder(); });
    QObject::connect(open, &QPushButton::clicked, open, [this] { open_folder(); });
    place_in_row(row, browse, {0, 0, 5, 0});
    place_in_row(row, open);
    place_in_grid(frame_grid, buttons, {0, 1, 1, none, {5, 0, 0, 0}});

    place_in_grid(grid, new_label(QStringLiteral("文件夹位置:"), folder_entry), {0, 0, 1, west, {0, 5, 0, 5}});
    place_in_grid(grid, folder_frame, {0, 1, 1, west | east, {0, 5, 0, 5}});
}

void KestovaApp::build_prefix_row(QGridLayout* grid) {
    prefix_var = std::make_unique<ObservableText>();
    prefix_entry = new_entry("prefix_entry");
    bind_line_edit(*prefix_var, prefix_entry);
    place_in_grid(grid, new_label(QStringLiteral("前缀:"), prefix_entry), {1, 0, 1, west, {0, 5, 0, 5}});
    place_in_grid(grid, prefix_entry, {1, 1, 1, west | east, {0, 5, 0, 5}});
}

void KestovaApp::build_connector_row(QGridLayout* grid) {
    QWidget* connector_frame = new_frame("connector_frame");
    auto* frame_grid = new_grid(connector_frame);
    connector_var = std::make_unique<ObservableText>(default_connector);
    auto* underscore = new QRadioButton(QStringLiteral("下划线 _"));
    underscore->setObjectName(QStringLiteral("underscore_radio"));
    auto* hyphen = new QRadioButton(QStringLiteral("中划线 -"));
    hyphen->setObjectName(QStringLiteral("hyphen_radio"));
    bind_radio_button(*connector_var, underscore, QStringLiteral("_"));
    bind_radio_button(*connector_var, hyphen, QStringLiteral("-"));
    custom_connector = new_entry("custom_connector");
    const int five_chars = custom_connector->fontMetrics().horizontalAdvance(QString(5, QLatin1Char('0')));
    custom_connector->setFixedWidth(five_chars + 14);  // frame and text margins
    new EventHook(custom_connector, QEvent::KeyRelease, [this] { on_custom_connector_change(); });
    // Start-up selection: a saved custom text comes back into its field, and is the
    // connector when the saved connector is neither of the two buttons' values.
    if (!custom_connector_value.isEmpty()) {
        custom_connector->setText(custom_connector_value);
        if (default_connector != QStringLiteral("_") && default_connector != QStringLiteral("-"))
            connector_var->set(custom_connector_value);
    }

    place_in_grid(frame_grid, underscore, {0, 0, 1, west, {0, 0, 15, 0}});
    place_in_grid(frame_grid, hyphen, {0, 1, 1, west, {0, 0, 15, 0}});
    place_in_grid(frame_grid, new_label(QStringLiteral("自定义:"), custom_connector), {0, 2, 1, west, {20, 0, 5, 0}});
    place_in_grid(frame_grid, custom_connector, {0, 3, 1, west, {}});

    place_in_grid(grid, new_label(QStringLiteral("连接符:"), underscore), {2, 0, 1, west, {0, 5, 0, 5}});
    place_in_grid(grid, connector_frame, {2, 1, 1, west, {0, 5, 0, 5}});
}

void KestovaApp::build_preview_rows(QGridLayout* grid) {
    preview_text = new PreviewArea(12, 60);
    preview_text->setObjectName(QStringLiteral("preview_text"));

    QWidget* label_frame = new_frame("preview_label_frame");
    auto* label_grid = new_grid(label_frame);
    label_grid->setColumnStretch(0, 1);
    place_in_grid(label_grid, new_label(QStringLiteral("预览 (绿色高亮显示修改后的文件名):"), preview_text),
                  {0, 0, 1, west, {}});
    place_in_grid(grid, label_frame, {3, 0, 2, west | east, {0, 10, 0, 5}});

    QWidget* text_frame = new_frame("text_frame");
    auto* text_grid = new_grid(text_frame);
    text_grid->setColumnStretch(0, 1);
    text_grid->setRowStretch(0, 1);
    auto* scrollbar = new QScrollBar(Qt::Vertical);
    scrollbar->setObjectName(QStringLiteral("scrollbar"));
    // The bar beside the text and the text's own (hidden) bar move together.
    QScrollBar* inner = preview_text->verticalScrollBar();
    scrollbar->setRange(inner->minimum(), inner->maximum());
    QObject::connect(inner, &QScrollBar::rangeChanged, scrollbar, [scrollbar, inner](int min, int max) {
        scrollbar->setRange(min, max);
        scrollbar->setPageStep(inner->pageStep());
        scrollbar->setSingleStep(inner->singleStep());
    });
    QObject::connect(inner, &QScrollBar::valueChanged, scrollbar, &QScrollBar::setValue);
    QObject::connect(scrollbar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    place_in_grid(text_grid, preview_text, {0, 0, 1, north | south | west | east, {}});
    place_in_grid(text_grid, scrollbar, {0, 1, 1, north | south, {}});
    place_in_grid(grid, text_frame, {4, 0, 2, north | south | west | east, {0, 0, 0, 5}});

    highlight = text_style(QColor(0, 128, 0));
    warning = text_style(QColor(255, 0, 0));
}

void KestovaApp::build_button_row(QGridLayout* grid) {
    QWidget* button_frame = new_frame("button_frame");
    QHBoxLayout* row = new_row(button_frame);
    auto* preview = new_button(QStringLiteral("生成预览"), "preview_button");
    auto* execute = new_button(QStringLiteral("执行修改"), "execute_button");
    undo_button = new_button(QStringLiteral("撤销上次操作"), "undo_button");
    undo_button->setEnabled(last_operation.has_value());
    QObject::connect(preview, &QPushButton::clicked, preview, [this] { generate_preview(); });
    QObject::connect(execute, &QPushButton::clicked, execute, [this] { confirm_and_rename(); });
    QObject::connect(undo_button, &QPushButton::clicked, undo_button, [this] { undo_last_operation(); });
    for (QPushButton* button : {preview, execute, undo_button}) place_in_row(row, button, {5, 0, 5, 0});
    place_in_grid(grid, button_frame, {5, 0, 2, none, {0, 20, 0, 20}});
}

void KestovaApp::build_status_row(QGridLayout* grid) {
    status_var = std::make_unique<ObservableText>(QStringLiteral("就绪"));
    auto* status_label = new QLabel;
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_var->add_view([status_label](const QString& text) { status_label->setText(text); });
    place_in_grid(grid, status_label, {6, 0, 2, west | east, {0, 10, 0, 0}});
}

void KestovaApp::update_undo_status() { undo_button->setEnabled(last_operation.has_value()); }

ExistenceResult KestovaApp::check_file_existence(const std::string& folder_path,
                                                 const std::vector<NativeString>& files) const {
    return kestova::check_file_existence(native_from_utf8(folder_path), files);
}

void KestovaApp::generate_preview() {
    PreviewOutcome outcome = prepare_preview(folder_var->get().toStdString(),
                                             prefix_var->get().toStdString(),
                                             connector_var->get().toStdString());
    switch (outcome.kind) {
        case PreviewOutcome::Kind::invalid_folder:
            dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请选择有效的文件夹路径"));
            return;
        case PreviewOutcome::Kind::empty_prefix:
            dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请输入前缀"));
            return;
        case PreviewOutcome::Kind::listing_failed:
            // The user sees nothing of it; the earlier preview stays in force.
            std::cerr << "kestova: cannot list folder: " << outcome.listing_error.message() << '\n';
            return;
        case PreviewOutcome::Kind::no_files:
            dialogs->show_info(QStringLiteral("提示"), QStringLiteral("选择的文件夹中没有文件"));
            return;
        case PreviewOutcome::Kind::ready:
            break;
    }
    show_preview(outcome.segments);
    preview_info = std::move(outcome.plan);
    status_var->set(to_qt(outcome.status));
}

void KestovaApp::confirm_and_rename() {
    if (!preview_info) {
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请先生成预览"));
        return;
    }
    const PreviewPlan& plan = *preview_info;
    const std::size_t missing = count_missing(native_from_utf8(plan.folder_path), plan.files);
    if (missing > 0) {
        // Either answer ends the batch; a new preview may replace the plan.
        if (dialogs->ask_yes_no(QStringLiteral("文件已移动"), to_qt(moved_question_text(missing)))) generate_preview();
        return;
    }
    if (!dialogs->ask_yes_no(QStringLiteral("确认操作"), to_qt(confirm_question_text(plan)))) return;
    try {
        BatchResult result = rename_batch(plan);
        const QString status = to_qt(batch_status_text(result));
        const QString failures = result.failed_files.empty() ? QString() : to_qt(batch_failure_text(result));
        const std::int32_t planned = static_cast<std::int32_t>(std::min<std::size_t>(plan.files.size(), INT32_MAX));
        last_operation = UndoRecord{std::move(result.rename_operations), plan.folder_path, planned};
        save_undo_info();
        save_config();
        status_var->set(status);
        if (!failures.isEmpty()) dialogs->show_error(QStringLiteral("部分文件重命名失败"), failures);
        update_undo_status();
        preview_text->clear();
        preview_info.reset();
    } catch (const std::exception& failure) {
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("重命名过程中出现错误:\n") + to_qt(failure.what()));
        status_var->set(QStringLiteral("重命名失败"));
    }
}

void KestovaApp::undo_last_operation() {
    if (!last_operation) {
        dialogs->show_info(QStringLiteral("提示"), QStringLiteral("没有可撤销的操作"));
        return;
    }
    if (!dialogs->ask_yes_no(QStringLiteral("确认撤销"), to_qt(undo_question_text(*last_operation)))) return;
    try {
        const UndoOutcome outcome = undo_renames(last_operation->operations);
        if (!outcome.failed_operations.empty())
            dialogs->show_warning(QStringLiteral("撤销部分成功"), to_qt(undo_warning_text(outcome)));
        status_var->set(to_qt(undo_status_text(outcome)));
        clear_undo_info();
        update_undo_status();
    } catch (const std::exception& failure) {
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("撤销过程中出现错误:\n") + to_qt(failure.what()));
        status_var->set(QStringLiteral("撤销失败"));
    }
}

void KestovaApp::browse_folder() {
    const QString chosen = dialogs->choose_folder(folder_var->get());
    if (!chosen.isEmpty()) folder_var->set(chosen);  // saves, also when it is the same folder
}

void KestovaApp::open_folder() {
    const std::string text = folder_var->get().toStdString();
    const NativeString path = native_from_utf8(text);
    if (path.empty() || !entry_exists(path)) {
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("请先选择有效的文件夹路径"));
        return;
    }
    if (const std::error_code error = show_in_file_manager(path))
        dialogs->show_error(QStringLiteral("错误"), QStringLiteral("无法打开文件夹: ") + to_qt(error.message()));
}

void KestovaApp::show_preview(const std::vector<TextSegment>& segments) {
    preview_text->clear();
    QTextCursor cursor(preview_text->document());
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat plain;
    for (const TextSegment& segment : segments) {
        const QTextCharFormat& format = segment.style == TextStyle::highlight ? highlight
                                        : segment.style == TextStyle::warning ? warning
                                                                              : plain;
        cursor.insertText(to_qt(segment.text), format);
    }
}

void KestovaApp::load_undo_info() {
    UndoLoad loaded = load_undo_record(undo_file);
    if (loaded.error) std::cout << "加载撤销信息时出错: " << *loaded.error << std::endl;
    last_operation = std::move(loaded.record);
}

void KestovaApp::save_undo_info() {
    // Silent: the record in memory still serves the undo for the rest of the run.
    if (last_operation) save_undo_record(undo_file, *last_operation);
}

void KestovaApp::clear_undo_info() {
    last_operation.reset();
    remove_undo_record(undo_file);
}

void KestovaApp::load_config() {
    default_folder.clear();
    default_connector = QStringLiteral("_");
    custom_connector_value.clear();
    const SettingsLoad loaded = load_settings(config_file);
    if (loaded.error) {
        std::cout << "加载配置时出错: " << *loaded.error << "，使用默认配置" << std::endl;
        return;
    }
    default_folder = to_qt(loaded.settings.folder);
    default_connector = to_qt(loaded.settings.connector);
    custom_connector_value = to_qt(loaded.settings.custom_connector);
}

void KestovaApp::save_config() {
    // A failed save is silent; the next successful one catches up.
    save_settings(config_file, Settings{folder_var->get().toStdString(), connector_var->get().toStdString(),
                                        custom_connector->text().toStdString()});
}

void KestovaApp::on_folder_change() { save_config(); }

void KestovaApp::on_connector_change() { save_config(); }

void KestovaApp::on_prefix_change() {}

void KestovaApp::on_custom_connector_change() {
    const std::string stripped = strip_white_space(custom_connector->text().toStdString());
    if (stripped.empty()) return;
    connector_var->set(to_qt(stripped));  // saves once through its change handler
    save_config();
}

}  // namespace kestova
