#include "app/announcer.hpp"

#include <QAccessible>
#include <QAccessibleWidget>

namespace kestova {

namespace {

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification), announcer_(announcer) {}
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? announcer_->text() : QAccessibleWidget::text(kind);
    }

private:
    Announcer* announcer_;
};

QAccessibleInterface* announcer_interface(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("kestova::Announcer") && object != nullptr)
        return new AnnouncerAccessible(static_cast<Announcer*>(object));
    return nullptr;
}

}  // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(announcer_interface);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("announcer"));
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
}

void Announcer::announce(const QString& text) {
    text_ = text;
    if (!QAccessible::isActive()) return;
    // Appearing is what a screen reader speaks a notification for.
    QAccessibleEvent name_changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name_changed);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace kestova
