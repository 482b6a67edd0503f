/*
 * Turns a drag over the window into a folder path. The event filter sees drag events before the
 * widget does, asks dropped_folder for a path at each stage, and calls the stored function only on
 * the drop itself.
 */
#include "app/folder_drop.hpp"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace kestova {

std::optional<QString> dropped_folder(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return std::nullopt;
    const QFileInfo item(urls.front().toLocalFile());
    if (!item.exists()) return std::nullopt;
    // A dragged /a/b.txt gives /a, while a dragged folder /a/b gives /a/b.
    return QDir::toNativeSeparators(
        QDir::cleanPath(item.isDir() ? item.absoluteFilePath() : item.absolutePath()));
}

FolderDrop::FolderDrop(QWidget* window, std::function<void(const QString&)> take_folder)
    : QObject(window), take_folder_(std::move(take_folder)) {
    // Fields take drops of text by themselves: every widget of the window
    // goes through here first, so a drop means the same anywhere on it.
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Covers the children that exist now, so the window's fields must be built before this object.
    for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool FolderDrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    // Qt derives the enter and move events from QDropEvent, so one cast serves all three types.
    auto* drop = static_cast<QDropEvent*>(event);
    const std::optional<QString> folder = dropped_folder(drop->mimeData());
    if (!folder) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop) take_folder_(*folder);
    return true;
}

}  // namespace kestova
