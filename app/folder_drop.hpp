#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace kestova {

// The folder a drag names: its first item when that is a local folder, the
// folder that holds it when it is a local file; nothing for anything else
// (text, a web address, an item that does not exist).
std::optional<QString> dropped_folder(const QMimeData* data);

// Takes drops of a folder or a file anywhere on the window, its fields
// included, and hands the folder on; every other drag is refused, which the
// cursor shows before the drop. Owned by the window.
class FolderDrop : public QObject {
public:
    FolderDrop(QWidget* window, std::function<void(const QString&)> take_folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QString&)> take_folder_;
};

}  // namespace kestova
