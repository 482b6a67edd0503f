#pragma once

#include <QMargins>

class QBoxLayout;
class QGridLayout;
class QWidget;

namespace kestova {

// The edges of its cell that a child is attached to.
enum Stick : unsigned { none = 0, north = 1, south = 2, west = 4, east = 8 };

struct CellPlace {
    int row = 0;
    int column = 0;
    int span = 1;
    unsigned sticks = Stick::none;
    QMargins spacing;  // empty space between the child and its cell's edges
};

// Puts a child into a grid cell with outer spacing: W and E together make it as
// wide as its cell, W alone keeps it at the left at its own width, no edge
// centres it; likewise N and S in height.
void place_in_grid(QGridLayout* grid, QWidget* child, const CellPlace& place);

// Appends a child to a left-to-right row with outer spacing, centred in height.
void place_in_row(QBoxLayout* row, QWidget* child, QMargins spacing = {});

}  // namespace kestova
