/*
 * An event filter, owned by the window as its child, calls the stored function on a close event
 * and then lets the window handle that event.
 */
#include "app/close_handler.hpp"

#include <QEvent>
#include <QWidget>

namespace kestova {

CloseHandler::CloseHandler(QWidget* window, std::function<void()> on_closing)
    : QObject(window), on_closing_(std::move(on_closing)) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->installEventFilter(this);
}

bool CloseHandler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && on_closing_) on_closing_();
    return QObject::eventFilter(watched, event);
}

}  // namespace kestova
