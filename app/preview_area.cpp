/*
 * Sizes a wrapping text view in lines and columns of its own font rather than in pixels.
 */
#include "app/preview_area.hpp"

#include <QFontMetrics>
#include <QTextDocument>

namespace kestova {

PreviewArea::PreviewArea(int lines, int columns, QWidget* parent)
    : QTextEdit(parent), lines_(lines), columns_(columns) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden, the bar still keeps the range and value that the main window's outer scroll bar
    // follows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize PreviewArea::sizeHint() const {
    const QFontMetrics metrics(font());
    // Counted twice for the two opposite sides; without it, 12 requested lines would not fit
    // whole.
    const int chrome = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    return {metrics.horizontalAdvance(QLatin1Char('0')) * columns_ + chrome,
            metrics.lineSpacing() * lines_ + chrome};
}

QSize PreviewArea::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // Far below the hint, so a layout can shrink the view.
    return {metrics.horizontalAdvance(QLatin1Char('0')) * 4, metrics.lineSpacing()};
}

}  // namespace kestova
