/*
 * Elides the text afresh at each paint to fit the current width, while text() keeps the whole
 * string and the size hints cap the width.
 */
#include "app/status_label.hpp"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace kestova {

QString StatusLabel::shown_text() const {
    // The margin comes off both sides, matching the rectangle paintEvent draws in.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width() - 2 * margin());
}

QSize StatusLabel::sizeHint() const {
    const QSize full = QLabel::sizeHint();
    // A 340 pixel hint becomes 100; one of 60 stays 60.
    return {std::min(full.width(), 100), full.height()};
}

QSize StatusLabel::minimumSizeHint() const {
    const QSize full = QLabel::minimumSizeHint();
    return {std::min(full.width(), 100), full.height()};
}

void StatusLabel::paintEvent(QPaintEvent* event) {
    // Skips QLabel's own painting, which would draw the unshortened text too.
    QFrame::paintEvent(event);  // the sunken panel
    QPainter painter(this);
    const QRect inside = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, inside, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

}  // namespace kestova
