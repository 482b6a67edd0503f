/*
 * Places widgets in grid cells or rows with empty space around them. Both functions wrap the child
 * in a SpacedItem, which adds the spacing to the sizes the layout asks for and takes it off again
 * from the rectangle the layout assigns.
 */
#include "app/grid_cell.hpp"

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>
#include <QWidgetItem>

namespace kestova {

namespace {

// A layout item that keeps empty space around its widget inside the cell. It
// wraps the widget's own item rather than deriving from it, so the widget's
// alignment inside the spaced rectangle sees the widget's own sizes.
class SpacedItem : public QLayoutItem {
public:
    SpacedItem(QWidget* widget, QMargins spacing, Qt::Alignment align) : inner_(widget), spacing_(spacing) {
        inner_.setAlignment(align);
    }

    QSize sizeHint() const override { return grow(inner_.sizeHint()); }
    QSize minimumSize() const override { return grow(inner_.minimumSize()); }
    QSize maximumSize() const override { return grow(inner_.maximumSize()); }
    Qt::Orientations expandingDirections() const override { return inner_.expandingDirections(); }
    bool isEmpty() const override { return inner_.isEmpty(); }
    bool hasHeightForWidth() const override { return inner_.hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        // With 10 at each side and 5 above and below, a width of 200 asks the widget about 180;
        // its answer of 40 becomes 50. A negative answer means no such height and passes
        // unchanged.
        const int inner = inner_.heightForWidth(width - spacing_.left() - spacing_.right());
        return inner < 0 ? inner : inner + spacing_.top() + spacing_.bottom();
    }
    void setGeometry(const QRect& cell) override {
        // The layout gets back the whole cell from geometry(), not the smaller rectangle given to
        // the widget.
        cell_ = cell;
        inner_.setGeometry(cell.marginsRemoved(spacing_));
    }
    QRect geometry() const override { return cell_; }
    QWidget* widget() const override { return inner_.widget(); }
    QSizePolicy::ControlTypes controlTypes() const override { return inner_.controlTypes(); }
    void invalidate() override { inner_.invalidate(); }

private:
    QSize grow(QSize size) const {
        // QWIDGETSIZE_MAX means unlimited, so it must stay the cap: 100 with 20 extra gives 120,
        // but a value within 20 of the cap gives the cap.
        const auto add = [](int value, int extra) {
            return value >= QWIDGETSIZE_MAX - extra ? QWIDGETSIZE_MAX : value + extra;
        };
        return {add(size.width(), spacing_.left() + spacing_.right()),
                add(size.height(), spacing_.top() + spacing_.bottom())};
    }

    QWidgetItem inner_;
    QMargins spacing_;
    QRect cell_;
};

// Opposite edges together set no flag for that direction, which lets the widget fill it. West and
// east (4 + 8 = 12) give only AlignVCenter: full width, centred height.
Qt::Alignment alignment_for(unsigned sticks) {
    Qt::Alignment align;
    const bool w = sticks & Stick::west, e = sticks & Stick::east;
    const bool n = sticks & Stick::north, s = sticks & Stick::south;
    if (w && !e) align |= Qt::AlignLeft;
    if (e && !w) align |= Qt::AlignRight;
    if (!w && !e) align |= Qt::AlignHCenter;
    if (n && !s) align |= Qt::AlignTop;
    if (s && !n) align |= Qt::AlignBottom;
    if (!n && !s) align |= Qt::AlignVCenter;
    return align;
}

}  // namespace

void place_in_grid(QGridLayout* grid, QWidget* child, const CellPlace& place) {
    // addItem, unlike addWidget, does not reparent the child, so the grid must already belong to a
    // widget here.
    child->setParent(grid->parentWidget());
    grid->addItem(new SpacedItem(child, place.spacing, alignment_for(place.sticks)), place.row, place.column,
                  1, place.span);
}

void place_in_row(QBoxLayout* row, QWidget* child, QMargins spacing) {
    child->setParent(row->parentWidget());
    row->addItem(new SpacedItem(child, spacing, Qt::AlignVCenter));
}

}  // namespace kestova
