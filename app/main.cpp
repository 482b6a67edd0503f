#include <QApplication>
#include <QWidget>

#include "app/close_handler.hpp"
#include "app/kestova_app.hpp"

int main(int, char* argv[]) {
    int qt_argc = 1;  // the program takes no arguments of its own, nor Qt's
    QApplication application(qt_argc, argv);
    auto* root = new QWidget;  // deleted when closed
    kestova::KestovaApp app(root);
    const auto on_closing = [] {
        // Settings are saved here once they exist; the window then goes.
    };
    new kestova::CloseHandler(root, on_closing);
    root->show();
    return QApplication::exec();
}
