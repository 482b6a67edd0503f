// The main window's controls: the layout of the form, the bindings of the
// controls to the observable values, and the undo button's state.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

#include "app/announcer.hpp"
#include "app/event_hook.hpp"
#include "app/folder_drop.hpp"
#include "app/grid_cell.hpp"
#include "app/kestova_app.hpp"
#include "app/preview_area.hpp"
#include "app/status_label.hpp"
#include "renaming/whitespace.hpp"

namespace kestova {

namespace {

constexpr int kLabelGap = 6;
constexpr int kNaturalHeight = 500;
// The heading and a blank line, then three entries of two lines with a blank between.
constexpr int kLeastPreviewLines = 10;

// Up and Down move between the connectors as Left and Right do: the buttons
// stand side by side, where Qt looks for one above or below.
class ArrowsAlongTheRow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const int along = key->key() == Qt::Key_Up     ? Qt::Key_Left
                          : key->key() == Qt::Key_Down ? Qt::Key_Right
                                                       : 0;
        if (along == 0) return false;
        QKeyEvent moved(key->type(), along, key->modifiers(), key->text(), key->isAutoRepeat(),
                        static_cast<quint16>(key->count()));
        QCoreApplication::sendEvent(watched, &moved);
        return true;
    }
};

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
    // Return and Enter press a focused button, as Space does.
    button->setAutoDefault(true);
    return button;
}

// Named for assistive technology too: a label's buddy in another frame is not found.
QLineEdit* new_entry(const char* name, const QString& accessible_name) {
    auto* entry = new QLineEdit;
    entry->setObjectName(QString::fromLatin1(name));
    entry->setAccessibleName(accessible_name);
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

}  // namespace

void KestovaApp::setup_ui() {
    auto* window_grid = new_grid(root);
    // The window keeps the size it was given, whatever the controls ask for.
    window_grid->setSizeConstraint(QLayout::SetNoConstraint);
    window_grid->setRowStretch(0, 1);
    window_grid->setColumnStretch(0, 1);
    // A screen lower than the window (a small laptop at 200 %): the spacing
    // shrinks, and what still does not fit scrolls instead of being squeezed.
    compact_layout = root->height() < kNaturalHeight;
    QWidget* main_frame = new_frame("main_frame");
    auto* grid = new_grid(main_frame);
    const QMargins edge = room(10, 10, 10, 10);
    grid->setContentsMargins(edge);
    grid->setColumnStretch(1, 1);

    build_folder_row(grid);
    build_prefix_row(grid);
    build_connector_row(grid);
    build_preview_rows(grid);
    build_stale_lines(grid);
    build_button_row(grid);
    build_status_row(grid);
    // No row stretches: extra height stays empty below the last row.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 8, 0, 1, 2);
    grid->setRowStretch(8, 1);
    if (compact_layout) {
        // Given its rows first: a scroll area shows only what its widget holds when it is set.
        auto* scroller = new QScrollArea;
        scroller->setObjectName(QStringLiteral("main_scroller"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        // Not a stop of its own for Tab: the keys reach the same fields as ever, and each one
        // that gets the focus is scrolled into view.
        scroller->setFocusPolicy(Qt::NoFocus);
        scroller->setWidget(main_frame);
        place_in_grid(window_grid, scroller, {0, 0, 1, north | south | west | east, {}});
    } else {
        place_in_grid(window_grid, main_frame, {0, 0, 1, north | south | west | east, {}});
    }

    // A folder dropped on the window is taken as the chooser's would be.
    new FolderDrop(root, [this](const QString& folder) { folder_var->set(folder); });
    folder_var->on_change([this] { on_folder_change(); });
    connector_var->on_change([this] { on_connector_change(); });
    prefix_var->on_change([this] { on_prefix_change(); });
    update_undo_status();
}

QMargins KestovaApp::room(int left, int top, int right, int bottom) const {
    if (!compact_layout) return {left, top, right, bottom};
    // Only the height is short: 20 becomes 4, any other gap 2.
    const auto least = [](int gap) { return gap >= 20 ? 4 : gap > 0 ? 2 : 0; };
    return {left, least(top), right, least(bottom)};
}

void KestovaApp::build_folder_row(QGridLayout* grid) {
    QWidget* folder_frame = new_frame("folder_frame");
    auto* frame_grid = new_grid(folder_frame);
    frame_grid->setColumnStretch(0, 1);
    folder_var = std::make_unique<ObservableText>(default_folder);
    folder_entry = new_entry("folder_entry", QStringLiteral("文件夹位置"));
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

    // The widest label sets the column: a gap after it, so no label touches its field.
    place_in_grid(grid, new_label(QStringLiteral("文件夹位置:"), folder_entry),
                  {0, 0, 1, west, room(0, 5, kLabelGap, 5)});
    place_in_grid(grid, folder_frame, {0, 1, 1, west | east, room(0, 5, 0, 5)});
}

void KestovaApp::build_prefix_row(QGridLayout* grid) {
    prefix_var = std::make_unique<ObservableText>();
    prefix_entry = new_entry("prefix_entry", QStringLiteral("前缀"));
    bind_line_edit(*prefix_var, prefix_entry);
    QObject::connect(prefix_entry, &QLineEdit::returnPressed, prefix_entry, [this] { generate_preview(); });
    QObject::connect(folder_entry, &QLineEdit::returnPressed, folder_entry, [this] { generate_preview(); });
    place_in_grid(grid, new_label(QStringLiteral("前缀:"), prefix_entry),
                  {1, 0, 1, west, room(0, 5, kLabelGap, 5)});
    place_in_grid(grid, prefix_entry, {1, 1, 1, west | east, room(0, 5, 0, 5)});
}

void KestovaApp::build_connector_row(QGridLayout* grid) {
    QWidget* connector_frame = new_frame("connector_frame");
    auto* frame_grid = new_grid(connector_frame);
    connector_var = std::make_unique<ObservableText>(default_connector);
    const auto radios =
        new_radio_buttons(*connector_var, {{QStringLiteral("下划线 _"), QStringLiteral("_")},
                                           {QStringLiteral("中划线 -"), QStringLiteral("-")}});
    QRadioButton* underscore = radios[0];
    QRadioButton* hyphen = radios[1];
    underscore->setObjectName(QStringLiteral("underscore_radio"));
    hyphen->setObjectName(QStringLiteral("hyphen_radio"));
    auto* arrows = new ArrowsAlongTheRow(connector_frame);
    for (QRadioButton* radio : radios) {
        radio->installEventFilter(arrows);
        // The row's label, heard on each of its buttons.
        radio->setAccessibleDescription(QStringLiteral("连接符"));
    }
    custom_connector = new_entry("custom_connector", QStringLiteral("自定义连接符"));
    const int five_chars = custom_connector->fontMetrics().horizontalAdvance(QString(5, QLatin1Char('0')));
    custom_connector->setFixedWidth(five_chars + 14);  // frame and text margins
    // Start-up selection: a saved custom text comes back into its field, and is the
    // connector when the saved connector is neither of the two buttons' values.
    if (!custom_connector_value.isEmpty()) {
        custom_connector->setText(custom_connector_value);
        // Stripped as a typed one is; a blank one leaves the saved connector.
        const QString stripped =
            QString::fromStdString(strip_white_space(custom_connector_value.toStdString()));
        if (default_connector != QStringLiteral("_") && default_connector != QStringLiteral("-") &&
            !stripped.isEmpty())
            connector_var->set(stripped);
    }
    watch_custom_connector();
    show_connector_in_use();

    place_in_grid(frame_grid, underscore, {0, 0, 1, west, {0, 0, 15, 0}});
    place_in_grid(frame_grid, hyphen, {0, 1, 1, west, {0, 0, 15, 0}});
    place_in_grid(frame_grid, new_label(QStringLiteral("自定义:"), custom_connector),
                  {0, 2, 1, west, {20, 0, 5, 0}});
    place_in_grid(frame_grid, custom_connector, {0, 3, 1, west, {}});
    include_hidden_box = new QCheckBox(QStringLiteral("包括隐藏文件"));
    include_hidden_box->setObjectName(QStringLiteral("include_hidden_box"));
    include_hidden_box->setToolTip(
        QStringLiteral("也重命名以点开头的文件、系统标为隐藏的文件和 Thumbs.db、desktop.ini 等系统文件"));
    include_hidden_box->setChecked(include_hidden_value);
    // Each change is saved, and dims a preview made without it, as the fields do.
    QObject::connect(include_hidden_box, &QCheckBox::toggled, include_hidden_box, [this] {
        save_config();
        show_preview_state();
    });
    place_in_grid(frame_grid, include_hidden_box, {0, 4, 1, west, {20, 0, 0, 0}});

    place_in_grid(grid, new_label(QStringLiteral("连接符:"), underscore),
                  {2, 0, 1, west, room(0, 5, kLabelGap, 5)});
    place_in_grid(grid, connector_frame, {2, 1, 1, west, room(0, 5, 0, 5)});
}

void KestovaApp::watch_custom_connector() {
    // Typing is taken at the key's release; any other change of the text (a paste
    // by mouse, an assistive technology's write) at once.
    // Only a key that changed the text counts: Tab into the field, or an arrow
    // key, leaves the connector as it is.
    auto key_down = std::make_shared<bool>(false);
    auto taken = std::make_shared<QString>(custom_connector->text());
    new EventHook(custom_connector, QEvent::KeyPress, [key_down] { *key_down = true; });
    new EventHook(custom_connector, QEvent::FocusOut, [key_down] { *key_down = false; });
    new EventHook(custom_connector, QEvent::KeyRelease, [this, key_down, taken] {
        *key_down = false;
        if (custom_connector->text() == *taken) return;
        *taken = custom_connector->text();
        on_custom_connector_change();
    });
    QObject::connect(custom_connector, &QLineEdit::textChanged, custom_connector, [this, key_down, taken] {
        if (*key_down) return;
        *taken = custom_connector->text();
        on_custom_connector_change();
    });
    // Enter takes the field's text as the connector, whether typed now or remembered.
    QObject::connect(custom_connector, &QLineEdit::returnPressed, custom_connector, [this] {
        on_custom_connector_change();
        generate_preview();
    });
}

void KestovaApp::build_preview_rows(QGridLayout* grid) {
    preview_text = new PreviewArea(12, 60);
    preview_text->setObjectName(QStringLiteral("preview_text"));
    preview_text->setAccessibleName(QStringLiteral("预览"));
    // Editable, but Tab moves on to the buttons below instead of being typed.
    preview_text->setTabChangesFocus(true);

    QWidget* label_frame = new_frame("preview_label_frame");
    auto* label_grid = new_grid(label_frame);
    label_grid->setColumnStretch(0, 1);
    place_in_grid(label_grid, new_label(QStringLiteral("预览 (绿色高亮显示修改后的文件名):"), preview_text),
                  {0, 0, 1, west, {}});
    // Only while the files a start chose are the plan: back to the whole folder.
    whole_folder_button = new_button(QStringLiteral("处理整个文件夹"), "whole_folder_button");
    whole_folder_button->setAccessibleDescription(
        QStringLiteral("不再只处理启动时选择的文件，预览整个文件夹"));
    QObject::connect(whole_folder_button, &QPushButton::clicked, whole_folder_button,
                     [this] { use_whole_folder(); });
    place_in_grid(label_grid, whole_folder_button, {0, 1, 1, east, {}});
    whole_folder_button->hide();
    place_in_grid(grid, label_frame, {3, 0, 2, west | east, room(0, 10, 0, 5)});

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
    // However small the screen, room for the preview's heading and three entries.
    if (compact_layout)
        preview_text->setMinimumHeight(
            preview_text->fontMetrics().lineSpacing() * kLeastPreviewLines +
            2 * (preview_text->frameWidth() + static_cast<int>(preview_text->document()->documentMargin())));
    place_in_grid(text_grid, preview_text, {0, 0, 1, north | south | west | east, {}});
    place_in_grid(text_grid, scrollbar, {0, 1, 1, north | south, {}});
    place_in_grid(grid, text_frame, {4, 0, 2, north | south | west | east, room(0, 0, 0, 5)});

    highlight = text_style(QColor(0, 128, 0));
    warning = text_style(QColor(255, 0, 0));
}

void KestovaApp::build_stale_lines(QGridLayout* grid) {
    // Dimmed, not cleared: the user still sees what the batch will do.
    auto* dim = new QGraphicsOpacityEffect(preview_text->viewport());
    dim->setOpacity(0.45);
    dim->setEnabled(false);
    preview_text->viewport()->setGraphicsEffect(dim);

    stale_frame = new_frame("stale_frame");
    auto* lines = new QVBoxLayout(stale_frame);
    lines->setContentsMargins(0, 4, 0, 0);
    lines->setSpacing(2);
    stale_note = new StatusLabel;
    stale_note->setObjectName(QStringLiteral("stale_note"));
    QPalette alert = stale_note->palette();
    alert.setColor(QPalette::WindowText, QColor(176, 96, 0));
    stale_note->setPalette(alert);
    stale_folder = new StatusLabel;
    stale_folder->setObjectName(QStringLiteral("stale_folder"));
    lines->addWidget(stale_note);
    lines->addWidget(stale_folder);
    // Its room is kept while hidden, so the buttons below never move under the
    // mouse; on a small screen the preview needs that room more, and the room
    // kept is none (a height of 0, not a hidden row, which Qt's grid then
    // mismeasures inside a scroll area).
    QSizePolicy keep_room = stale_frame->sizePolicy();
    keep_room.setRetainSizeWhenHidden(true);
    if (compact_layout) stale_frame->setMaximumHeight(0);
    stale_frame->setSizePolicy(keep_room);
    stale_frame->hide();
    place_in_grid(grid, stale_frame, {5, 0, 2, west | east, {0, 0, 0, 0}});
}

void KestovaApp::build_button_row(QGridLayout* grid) {
    QWidget* button_frame = new_frame("button_frame");
    QHBoxLayout* row = new_row(button_frame);
    preview_button = new_button(QStringLiteral("生成预览"), "preview_button");
    auto* execute = new_button(QStringLiteral("执行修改"), "execute_button");
    undo_button = new_button(QStringLiteral("撤销上次操作"), "undo_button");
    undo_button->setEnabled(last_operation.has_value());
    QObject::connect(preview_button, &QPushButton::clicked, preview_button, [this] { generate_preview(); });
    QObject::connect(execute, &QPushButton::clicked, execute, [this] { confirm_and_rename(); });
    QObject::connect(undo_button, &QPushButton::clicked, undo_button, [this] { undo_last_operation(); });
    history_button = new_button(QStringLiteral("历史记录"), "history_button");
    history_button->setAccessibleDescription(
        QStringLiteral("查看最近的重命名，撤销其中任意一次，或清除历史记录"));
    QObject::connect(history_button, &QPushButton::clicked, history_button, [this] { show_history(); });
    for (QPushButton* button : {preview_button, execute, undo_button, history_button})
        place_in_row(row, button, {5, 0, 5, 0});
    place_in_grid(grid, button_frame, {6, 0, 2, none, room(0, 20, 0, 20)});
}

void KestovaApp::build_status_row(QGridLayout* grid) {
    status_var = std::make_unique<ObservableText>(QStringLiteral("就绪"));
    auto* status_label = new StatusLabel;
    status_label->setObjectName(QStringLiteral("status_label"));
    // No accessible name of its own: a screen reader reads the outcome itself as
    // the name, and the label announces each new one.
    status_label->setAccessibleDescription(QStringLiteral("状态"));
    status_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Each outcome is spoken as it comes, wherever the focus is.
    announcer = new Announcer(root);
    status_var->add_view([this, status_label](const QString& text) {
        status_label->setText(text);
        status_label->setToolTip(text);
        announcer->announce(text);
    });
    place_in_grid(grid, status_label, {7, 0, 2, west | east, room(0, 10, 0, 0)});
}

void KestovaApp::update_undo_status() {
    undo_button->setEnabled(last_operation.has_value());
    // What the button would undo, for the mouse and for a screen reader.
    QString what;
    if (last_operation) {
        const HistoryEntry* entry = last_operation_entry ? history->find(*last_operation_entry) : nullptr;
        const std::size_t count = last_operation->original_count
                                      ? static_cast<std::size_t>(*last_operation->original_count)
                                      : last_operation->operations.size();
        const QString time =
            entry && entry->time != 0
                ? QDateTime::fromSecsSinceEpoch(entry->time).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                : QStringLiteral("上次");
        what = QStringLiteral("撤销 %1 在 %2 中的重命名（%3 个文件）")
                   .arg(time, QString::fromStdString(display_text(last_operation->folder)))
                   .arg(count);
    }
    undo_button->setToolTip(what);
    undo_button->setAccessibleDescription(what);
}

}  // namespace kestova
