#include "app/observable_text.hpp"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <utility>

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
    // Typing, pasting and an assistive technology's write all change the text;
    // a change that only shows the value's own text is no new write.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&value](const QString& text) {
        if (text != value.get()) value.set(text);
    });
}

namespace {

class ValueRadioButton : public QRadioButton {
public:
    ValueRadioButton(const QString& text, ObservableText& value, QString own_value)
        : QRadioButton(text), value_(value), own_(std::move(own_value)) {
        // Selected without a click, as by an assistive technology's toggle action.
        connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
            if (checked && value_.get() != own_) value_.set(own_);
        });
        // A click on the selected button changes no state, but is a choice all the same.
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (!std::exchange(chosen_in_click_, false)) value_.set(own_);
        });
    }

    void show_value(const QString& text) {
        const bool selected = text == own_;
        if (selected == isChecked()) return;
        // An exclusive group never clears its selected button by itself.
        QButtonGroup* buttons = group();
        buttons->setExclusive(false);
        setChecked(selected);
        buttons->setExclusive(true);
    }

protected:
    // A click by mouse, Space or the arrow keys writes the value; the state
    // follows from it. The group also calls this to clear the button that was
    // selected before another one.
    void nextCheckState() override {
        if (isChecked() && group()->checkedButton() != this) {
            QRadioButton::nextCheckState();
            return;
        }
        chosen_in_click_ = true;
        value_.set(own_);
    }

private:
    ObservableText& value_;
    QString own_;
    bool chosen_in_click_ = false;
};

}  // namespace

std::vector<QRadioButton*> new_radio_buttons(
    ObservableText& value, const std::vector<std::pair<QString, QString>>& texts_and_values) {
    std::vector<QRadioButton*> made;
    QButtonGroup* group = nullptr;
    for (const auto& [text, own_value] : texts_and_values) {
        auto* button = new ValueRadioButton(text, value, own_value);
        if (group == nullptr) group = new QButtonGroup(button);
        group->addButton(button);
        QPointer<ValueRadioButton> guarded(button);
        value.add_view([guarded](const QString& current) {
            if (guarded) guarded->show_value(current);
        });
        made.push_back(button);
    }
    return made;
}

}  // namespace kestova
