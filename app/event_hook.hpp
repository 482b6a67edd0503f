#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

class QWidget;

namespace kestova {

// Calls a function whenever the watched object gets an event of one type; the
// event then goes on as usual. Owned by the watched object.
class EventHook : public QObject {
    Q_OBJECT
public:
    EventHook(QObject* watched, QEvent::Type type, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type type_;
    std::function<void()> action_;
};

// Runs on_closing when the window manager asks the window to close, before the
// window and its controls are destroyed; the window is deleted once closed.
void install_close_handler(QWidget* window, std::function<void()> on_closing);

}  // namespace kestova
