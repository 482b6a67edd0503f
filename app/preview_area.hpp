#pragma once

#include <QTextEdit>

namespace kestova {

// The preview text view: asks for a given number of lines and characters in its
// ordinary font, wraps at word boundaries (anywhere when a word is too long),
// and leaves vertical scrolling to a scroll bar beside it.
class PreviewArea : public QTextEdit {
    Q_OBJECT
public:
    PreviewArea(int lines, int columns, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int requested_lines() const { return lines_; }

private:
    int lines_;
    int columns_;
};

}  // namespace kestova
