#pragma once

#include <QString>
#include <QWidget>

namespace kestova {

// What a screen reader says without the user moving the focus: a
// notification of the window's (role Notification, its name the text), shown
// anew for each outcome, which the desktop's screen reader speaks as it
// appears. It takes no room and draws nothing.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent);

    void announce(const QString& text);
    const QString& text() const { return text_; }

private:
    QString text_;
};

}  // namespace kestova
