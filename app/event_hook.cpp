/*
 * A filter on the watched object calls the stored function for one event type; the close handler
 * is this filter set to close events.
 */
#include "app/event_hook.hpp"

#include <QWidget>

namespace kestova {

EventHook::EventHook(QObject* watched, QEvent::Type type, std::function<void()> action)
    : QObject(watched), type_(type), action_(std::move(action)) {
    watched->installEventFilter(this);
}

bool EventHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == type_ && action_) action_();
    return QObject::eventFilter(watched, event);
}

void install_close_handler(QWidget* window, std::function<void()> on_closing) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The window becomes the hook's parent and deletes it.
    new EventHook(window, QEvent::Close, std::move(on_closing));
}

}  // namespace kestova
