/*
 * Checks an observable string and the widgets bound to it, a line edit and a set of radio buttons.
 * Writes go in from both sides: directly through the value, and through simulated mouse, keyboard
 * and accessibility input on the widgets. The tests then compare the value, what the widgets show
 * and how often the change callback ran. The radio tests share a fixture that starts with "_" and
 * counts notifications from the end of its construction.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "app/observable_text.hpp"

namespace kestova {
namespace {

TEST(ObservableText, EveryWriteNotifiesAlsoAnUnchangedOne) {
    ObservableText value(QStringLiteral("a"));
    QStringList seen;
    // Reading the value back inside the callback also shows that the new text is stored before the
    // callback runs.
    value.on_change([&] { seen << value.get(); });
    value.set(QStringLiteral("a"));
    value.set(QStringLiteral("b"));
    value.set(QStringLiteral("b"));
    EXPECT_EQ(seen, QStringList({"a", "b", "b"}));
}

TEST(ObservableText, LineEditShowsWritesAndWritesEdits) {
    ObservableText value(QStringLiteral("start"));
    QLineEdit edit;
    bind_line_edit(value, &edit);
    EXPECT_EQ(edit.text(), "start");
    int notified = 0;
    value.on_change([&] { ++notified; });

    value.set(QStringLiteral("from code"));
    EXPECT_EQ(edit.text(), "from code");
    // A count of 2 would mean that showing the text in the edit had written it back to the value.
    EXPECT_EQ(notified, 1);

    edit.clear();
    // Reset after clear(), so that only the two typed characters are counted.
    notified = 0;
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    EXPECT_EQ(value.get(), "ab");
    EXPECT_EQ(notified, 2);  // one write per keystroke
    EXPECT_EQ(edit.cursorPosition(), 2);
}

class RadioButtons : public ::testing::Test {
protected:
    RadioButtons() {
        auto* row = new QHBoxLayout(&window);
        // The layout belongs to the window, so adding a button makes the window its parent and
        // owner; the vector's pointers don't own anything.
        for (QRadioButton* b : buttons) row->addWidget(b);
        window.show();
        QApplication::setActiveWindow(&window);
        value.on_change([this] { ++notified; });
    }
    // Declaration order matters: the button initializer uses the value, and the two named pointers
    // read the vector. Destruction runs in reverse, so the window and its buttons go before the
    // value.
    ObservableText value{QStringLiteral("_")};
    QWidget window;
    std::vector<QRadioButton*> buttons =
        new_radio_buttons(value, {{QStringLiteral("下划线 _"), QStringLiteral("_")},
                                  {QStringLiteral("中划线 -"), QStringLiteral("-")}});
    QRadioButton* underscore = buttons[0];
    QRadioButton* hyphen = buttons[1];
    int notified = 0;
};

void toggle_action(QWidget* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    // A failed assertion returns only from this helper, and the calling test carries on.
    ASSERT_TRUE(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// Every way of choosing a button writes its value once and leaves exactly one state.
TEST_F(RadioButtons, EveryWayOfChoosingWritesTheValueOnce) {
    struct Way {
        const char* name;
        std::function<void(QRadioButton* underscore, QRadioButton* hyphen)> choose_hyphen;
    };
    const Way ways[] = {
        {"mouse", []([[maybe_unused]] QRadioButton* underscore,
                     [[maybe_unused]] QRadioButton* hyphen) { QTest::mouseClick(hyphen, Qt::LeftButton); }},
        {"Space",
         []([[maybe_unused]] QRadioButton* underscore, [[maybe_unused]] QRadioButton* hyphen) {
             hyphen->setFocus();
             QTest::keyClick(hyphen, Qt::Key_Space);
         }},
        {"arrow key",
         []([[maybe_unused]] QRadioButton* underscore, [[maybe_unused]] QRadioButton* hyphen) {
             // The arrow key starts from the selected button and moves the choice to its
             // right-hand neighbour.
             underscore->setFocus();
             QTest::keyClick(underscore, Qt::Key_Right);
         }},
        {"toggle action", []([[maybe_unused]] QRadioButton* underscore,
                             [[maybe_unused]] QRadioButton* hyphen) { toggle_action(hyphen); }},
    };
    for (const Way& way : ways) {
        // Puts the choice back on "_" for each way; the counter is zeroed afterwards because this
        // write notifies too.
        value.set(QStringLiteral("_"));
        notified = 0;
        way.choose_hyphen(underscore, hyphen);
        EXPECT_EQ(value.get(), "-") << way.name;
        EXPECT_EQ(notified, 1) << way.name;
        EXPECT_TRUE(hyphen->isChecked()) << way.name;
        EXPECT_FALSE(underscore->isChecked()) << way.name;
    }
}

TEST_F(RadioButtons, TheSelectedOneAgainRewritesAndNeitherShowsForAnotherValue) {
    QTest::mouseClick(underscore, Qt::LeftButton);
    // The value was already "_", so this one notification comes from rewriting the same text.
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(underscore->isChecked());
    toggle_action(underscore);  // cannot clear the one selected
    EXPECT_TRUE(underscore->isChecked());
    EXPECT_EQ(value.get(), "_");

    // No button stands for "~", so both must be unchecked, a state that clicking alone can't
    // reach.
    value.set(QStringLiteral("~"));
    EXPECT_FALSE(hyphen->isChecked());
    EXPECT_FALSE(underscore->isChecked());
    toggle_action(underscore);
    EXPECT_EQ(value.get(), "_");
    EXPECT_TRUE(underscore->isChecked());
    EXPECT_FALSE(hyphen->isChecked());
}

}  // namespace
}  // namespace kestova
