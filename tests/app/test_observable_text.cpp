#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "app/observable_text.hpp"

namespace kestova {
namespace {

TEST(ObservableText, EveryWriteNotifiesAlsoAnUnchangedOne) {
    ObservableText value(QStringLiteral("a"));
    QStringList seen;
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
    EXPECT_EQ(notified, 1);

    edit.clear();
    notified = 0;
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    EXPECT_EQ(value.get(), "ab");
    EXPECT_EQ(notified, 2);  // one write per keystroke
    EXPECT_EQ(edit.cursorPosition(), 2);
}

TEST(ObservableText, RadioButtonsShowTheValueAndWriteTheirOwn) {
    ObservableText value(QStringLiteral("_"));
    QRadioButton underscore(QStringLiteral("_")), hyphen(QStringLiteral("-"));
    bind_radio_button(value, &underscore, QStringLiteral("_"));
    bind_radio_button(value, &hyphen, QStringLiteral("-"));
    underscore.adjustSize();
    hyphen.adjustSize();
    EXPECT_TRUE(underscore.isChecked());
    EXPECT_FALSE(hyphen.isChecked());

    int notified = 0;
    value.on_change([&] { ++notified; });
    QTest::mouseClick(&hyphen, Qt::LeftButton);
    EXPECT_EQ(value.get(), "-");
    EXPECT_TRUE(hyphen.isChecked());
    EXPECT_FALSE(underscore.isChecked());

    QTest::mouseClick(&hyphen, Qt::LeftButton);  // the selected one again
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(hyphen.isChecked());

    value.set(QStringLiteral("~"));
    EXPECT_FALSE(hyphen.isChecked());
    EXPECT_FALSE(underscore.isChecked());
}

}  // namespace
}  // namespace kestova
