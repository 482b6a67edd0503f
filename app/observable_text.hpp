#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QRadioButton;
class QLineEdit;

namespace kestova {

// A text value that controls show and edit. Every write, also one that leaves
// the text as it was, first updates the bound controls and then calls the one
// registered change handler.
class ObservableText {
public:
    explicit ObservableText(QString initial = {});

    const QString& get() const { return text_; }
    void set(const QString& text);

    // Replaces the change handler; there is only one.
    void on_change(std::function<void()> handler);

    // A control that shows the value; called with the new text after every write.
    void add_view(std::function<void(const QString&)> view);

private:
    QString text_;
    std::function<void()> handler_;
    std::vector<std::function<void(const QString&)>> views_;
};

// Every change of the field's text, whoever makes it, writes the value; writes
// from code show in the field.
void bind_line_edit(ObservableText& value, QLineEdit* edit);

// Radio buttons, each with a text and its own value, in one exclusive group.
// Choosing one by any means (mouse, Space, the arrow keys, an assistive
// technology's toggle action) writes its value, also when it was selected; a
// button shows as selected exactly while the value equals its own, so neither
// is for any other value. The caller places and owns the buttons.
std::vector<QRadioButton*> new_radio_buttons(
    ObservableText& value, const std::vector<std::pair<QString, QString>>& texts_and_values);

}  // namespace kestova
