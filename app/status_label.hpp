#pragma once

#include <QLabel>

namespace kestova {

// The status line: one line at any window size. A text wider than the line
// shows its middle elided, so both its start (what happened) and its end (what
// to do) stay in sight; the whole text is its tooltip and, as its text, the
// name a screen reader reads. It never asks the window for more width.
class StatusLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // What the line shows now.
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestova
