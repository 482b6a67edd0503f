#include "app/dialogs.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/progress_window.hpp"

namespace kestova {

namespace {

// A text of many lines (a hundred failed files) would push the box past the
// screen. Its first paragraph stays the box's text and the rest goes into a
// scrolling list of at most half the screen, a line a row: a label lays out
// 200,000 lines in seconds and a text view in one, a list of uniform rows at once.
// Rows that show the whole line as their tooltip; a row too long for the list is
// cut in the middle, so the reason at its end stays in view.
class ReportRows : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        return QStringListModel::data(index, role == Qt::ToolTipRole ? Qt::DisplayRole : role);
    }
};

void set_text_inside_screen(QMessageBox& box, const QString& text) {
    const QScreen* screen = box.screen();
    const int limit = screen ? screen->availableGeometry().height() / 2 : 400;
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    if (lines * QFontMetrics(box.font()).lineSpacing() <= limit) {
        box.setText(text);
        return;
    }
    const qsizetype cut = text.indexOf(QStringLiteral("\n\n"));
    box.setText(cut < 0 ? QString() : text.left(cut));
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr || box.layout() == nullptr) return;
    QStringList rows = (cut < 0 ? text : text.mid(cut + 2)).split(QLatin1Char('\n'));
    if (!rows.isEmpty() && rows.back().isEmpty()) rows.pop_back();
    auto* details = new QListView;
    details->setObjectName(QStringLiteral("message_details"));
    details->setUniformItemSizes(true);
    details->setEditTriggers(QAbstractItemView::NoEditTriggers);
    details->setModel(new ReportRows(rows, details));
    details->setTextElideMode(Qt::ElideMiddle);
    details->setFixedHeight(limit);
    // Sixty characters where the screen has them; on a small one the list stays inside the box.
    const int widest = screen ? screen->availableGeometry().width() / 2 : 400;
    details->setMinimumWidth(std::min(QFontMetrics(box.font()).averageCharWidth() * 60, widest));
    auto* holder = new QWidget(&box);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    delete box.layout()->replaceWidget(label, holder);  // the item that held the label
    column->addWidget(label);
    column->addWidget(details);
}

int run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton chosen = QMessageBox::NoButton) {
    QMessageBox box(icon, title, QString(), buttons, parent);
    if (chosen != QMessageBox::NoButton) box.setDefaultButton(chosen);
    box.setTextFormat(Qt::PlainText);
    if (auto* ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("确定"));
    if (auto* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("是"));
    if (auto* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("否"));
    set_text_inside_screen(box, text);
    return box.exec();
}

}  // namespace

void QtDialogs::show_error(const QString& title, const QString& text) {
    run_box(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

void QtDialogs::show_info(const QString& title, const QString& text) {
    run_box(parent_, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void QtDialogs::show_warning(const QString& title, const QString& text) {
    run_box(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

bool QtDialogs::ask_yes_no(const QString& title, const QString& text, Default button) {
    return run_box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   button == Default::no ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

QString QtDialogs::choose_folder(const QString& start) {
    return QFileDialog::getExistingDirectory(parent_, QString(), start);
}

std::unique_ptr<Progress> QtDialogs::start_progress(const QString& label, std::size_t) {
    return std::make_unique<ProgressWindow>(parent_, label, progress_delay);
}

std::unique_ptr<Progress> QtDialogs::start_scan_progress(const QString& label) {
    return std::make_unique<ProgressWindow>(parent_, label, progress_delay);
}

}  // namespace kestova
