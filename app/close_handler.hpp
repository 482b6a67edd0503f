#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace kestova {

// Runs a function when the window manager asks the window to close, before the
// window goes; the window is then closed and deleted.
class CloseHandler : public QObject {
    Q_OBJECT
public:
    CloseHandler(QWidget* window, std::function<void()> on_closing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> on_closing_;
};

}  // namespace kestova
