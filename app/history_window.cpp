#include "app/history_window.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "names/native_name.hpp"

namespace kestova {

// Answers of the looks at the folders, written by their threads and taken by
// the window's timer. A thread stuck on a share that is away holds nothing
// but this: the window may close meanwhile.
struct FolderLookups {
    std::mutex lock;
    std::map<std::uint64_t, QString> found;  // an entry's state as looked up
};

namespace {

enum Column { kTime, kFolder, kPrefix, kConnector, kCount, kState, kColumns };

QString qt(NativeView text) { return QString::fromStdString(display_text(text)); }

}  // namespace

QString entry_time_text(const HistoryEntry& entry) {
    return entry.time == 0
               ? QStringLiteral("未知时间")
               : QDateTime::fromSecsSinceEpoch(entry.time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

namespace {

QString count_text(const HistoryEntry& entry) {
    return entry.state == EntryState::partly_undone && entry.left > 0
               ? QStringLiteral("%1（剩 %2）").arg(entry.renamed).arg(entry.left)
               : QString::number(entry.renamed);
}

// Whether the folder can be listed now and holds a name the batch gave: one
// starting with its prefix and connector.
QString look_at(const NativeString& folder, const NativeString& added) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return QStringLiteral("文件夹现在无法访问");
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (NativeString(it->path().filename().native()).starts_with(added)) return {};
    if (ec) return QStringLiteral("文件夹现在无法访问");
    return QStringLiteral("文件夹中没有这次重命名后的文件");
}

}  // namespace

QString entry_sentence(const HistoryEntry& entry) {
    return QStringLiteral("%1，文件夹 %2，前缀 %3，连接符 %4，%5 个文件，%6")
        .arg(entry_time_text(entry), qt(entry.folder), qt(entry.prefix), qt(entry.connector))
        .arg(entry.renamed)
        .arg(QString::fromStdString(state_text(entry.state)));
}

HistoryWindow::HistoryWindow(QWidget* parent, const UndoHistory& history, Actions actions)
    : QDialog(parent), history_(history), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("history_window"));
    setWindowTitle(QStringLiteral("历史记录"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("最近的重命名（最新的在最上面）:"));
    column->addWidget(caption);
    list = new QTreeWidget;
    list->setObjectName(QStringLiteral("history_list"));
    list->setAccessibleName(QStringLiteral("最近的重命名"));
    caption->setBuddy(list);
    list->setColumnCount(kColumns);
    list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("文件夹"), QStringLiteral("前缀"),
                           QStringLiteral("连接符"), QStringLiteral("文件数"), QStringLiteral("状态")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(kFolder, QHeaderView::Stretch);
    column->addWidget(list, 1);

    auto* row = new QHBoxLayout;
    const auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    pairs_button_ = button(QStringLiteral("查看文件"), "history_pairs_button");
    undo_button_ = button(QStringLiteral("撤销所选批次"), "history_undo_button");
    clear_button_ = button(QStringLiteral("清除历史记录"), "history_clear_button");
    row->addStretch(1);
    QPushButton* close = button(QStringLiteral("关闭"), "history_close_button");
    // Enter on the list undoes the chosen batch, after the undo's own question.
    undo_button_->setDefault(true);
    column->addLayout(row);
    connect(pairs_button_, &QPushButton::clicked, this, [this] {
        if (const auto id = chosen()) actions_.show_pairs(*id);
    });
    connect(undo_button_, &QPushButton::clicked, this, [this] {
        if (const auto id = chosen()) actions_.undo(*id);
    });
    connect(clear_button_, &QPushButton::clicked, this, [this] { actions_.clear(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(list, &QTreeWidget::currentItemChanged, this, [this] { update_buttons(); });

    answers_ = new QTimer(this);
    answers_->setInterval(50);
    connect(answers_, &QTimer::timeout, this, [this] { take_answers(); });
    refill();
    resize(900, 420);
}

HistoryWindow::~HistoryWindow() = default;

std::optional<std::uint64_t> HistoryWindow::chosen() const {
    const QTreeWidgetItem* item = list->currentItem();
    if (!item) return std::nullopt;
    return item->data(kTime, Qt::UserRole).toULongLong();
}

void HistoryWindow::refill() {
    const std::optional<std::uint64_t> was = chosen();
    list->clear();
    const std::vector<HistoryEntry>& entries = history_.entries();
    QList<QTreeWidgetItem*> rows;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        auto* item = new QTreeWidgetItem;
        item->setText(kTime, entry_time_text(*e));
        item->setText(kFolder, qt(e->folder));
        item->setToolTip(kFolder, qt(e->folder));
        item->setText(kPrefix, qt(e->prefix));
        item->setText(kConnector, qt(e->connector));
        item->setText(kCount, count_text(*e));
        item->setText(kState, QString::fromStdString(state_text(e->state)));
        item->setData(kTime, Qt::UserRole, QVariant::fromValue<qulonglong>(e->id));
        const QString sentence = entry_sentence(*e);
        for (int c = 0; c < kColumns; ++c) item->setData(c, Qt::AccessibleTextRole, sentence);
        rows.push_back(item);
    }
    list->addTopLevelItems(rows);
    QTreeWidgetItem* current = rows.isEmpty() ? nullptr : rows.front();
    for (QTreeWidgetItem* item : rows)
        if (was && item->data(kTime, Qt::UserRole).toULongLong() == *was) current = item;
    list->setCurrentItem(current);
    update_buttons();
    look_up_folders();
}

void HistoryWindow::look_up_folders() {
    // A fresh mailbox: answers of an earlier fill's looks no longer count.
    lookups_ = std::make_shared<FolderLookups>();
    std::map<NativeString, std::vector<std::pair<std::uint64_t, NativeString>>> by_folder;
    for (const HistoryEntry& e : history_.entries())
        if (e.has_pairs_left()) by_folder[e.folder].emplace_back(e.id, e.prefix + e.connector);
    for (auto& [folder, asked] : by_folder)
        std::thread([lookups = lookups_, folder, asked] {
            for (const auto& [id, added] : asked) {
                QString state = look_at(folder, added);
                const std::lock_guard<std::mutex> hold(lookups->lock);
                lookups->found[id] = std::move(state);
            }
        }).detach();
    pending_ = 0;
    for (const auto& [folder, asked] : by_folder) pending_ += asked.size();
    if (pending_ > 0) answers_->start();
}

void HistoryWindow::take_answers() {
    std::map<std::uint64_t, QString> found;
    {
        const std::lock_guard<std::mutex> hold(lookups_->lock);
        found.swap(lookups_->found);
    }
    pending_ -= std::min(pending_, found.size());
    if (pending_ == 0) answers_->stop();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const auto answer = found.find(item->data(kTime, Qt::UserRole).toULongLong());
        if (answer == found.end() || answer->second.isEmpty()) continue;
        item->setText(kState, answer->second);
        const HistoryEntry* e = history_.find(answer->first);
        const QString sentence = (e ? entry_sentence(*e) : QString()) + QStringLiteral("，") + answer->second;
        for (int c = 0; c < kColumns; ++c) item->setData(c, Qt::AccessibleTextRole, sentence);
    }
}

void HistoryWindow::update_buttons() {
    const auto id = chosen();
    const HistoryEntry* e = id ? history_.find(*id) : nullptr;
    undo_button_->setEnabled(e && e->has_pairs_left());
    pairs_button_->setEnabled(e && e->renamed > 0 && e->state != EntryState::damaged &&
                              e->state != EntryState::waiting);
    clear_button_->setEnabled(
        history_.entries().size() > 1 ||
        (history_.entries().size() == 1 && !history_.entries().front().has_pairs_left()));
}

}  // namespace kestova
