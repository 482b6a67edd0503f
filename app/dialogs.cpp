#include "app/dialogs.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

namespace kestova {

namespace {

// A text of many lines (a hundred failed files) would push the box past the
// screen; its label then moves into a scroll area of at most half the screen.
void keep_inside_screen(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr || box.layout() == nullptr) return;
    const QScreen* screen = box.screen();
    const int limit = screen ? screen->availableGeometry().height() / 2 : 400;
    if (label->sizeHint().height() <= limit) return;
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QStringLiteral("message_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(label->sizeHint().width() + 24);
    scroll->setFixedHeight(limit);
    delete box.layout()->replaceWidget(label, scroll);  // the item that held the label
    scroll->setWidget(label);
}

int run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (auto* ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("确定"));
    if (auto* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("是"));
    if (auto* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("否"));
    keep_inside_screen(box);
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

bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return run_box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtDialogs::choose_folder(const QString& start) {
    return QFileDialog::getExistingDirectory(parent_, QString(), start);
}

}  // namespace kestova
