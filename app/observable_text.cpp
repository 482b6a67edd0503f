#include "app/observable_text.hpp"

#include <QAbstractButton>
#include <QLineEdit>

namespace kestova {

ObservableText::ObservableText(QString initial) : text_(std::move(initial)) {}

void ObservableText::set(const QString& text) {
    text_ = text;
    for (const auto& view : views_) view(text_);
    if (handler_) handler_();
}

void ObservableText::on_change(std::function<void()> handler) { handler_ = std::move(handler); }

void ObservableText::add_view(std::function<void(const QString&)> view) {
    view(text_);
    views_.push_back(std::move(view));
}

void bind_line_edit(ObservableText& value, QLineEdit* edit) {
    QPointer<QLineEdit> guarded(edit);
    value.add_view([guarded](const QString& text) {
        // Setting the same text again would move the cursor under the user's hands.
        if (guarded && guarded->text() != text) guarded->setText(text);
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&value](const QString& text) { value.set(text); });
}

void bind_radio_button(ObservableText& value, QAbstractButton* button, const QString& own_value) {
    // Exclusivity comes from the value, so that a connector matching neither
    // button can show both unselected.
    button->setCheckable(true);
    button->setAutoExclusive(false);
    QPointer<QAbstractButton> guarded(button);
    value.add_view([guarded, own_value](const QString& text) {
        if (guarded) guarded->setChecked(text == own_value);
    });
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&value, own_value] { value.set(own_value); });
}

}  // namespace kestova
