#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kestova {

// Where a window of the given size starts so that it is centred on the screen:
// halves rounded toward minus infinity, never clamped.
struct WindowOrigin {
    int x;
    int y;
};
WindowOrigin centred_origin(int screen_width, int screen_height, int width, int height);

// Where, and how large, a window of the seed's size starts on a screen whose
// available area (the window manager's panels left out) is given, its frame
// taking `frame` more: centred as above where the area holds it, frame and
// all; otherwise at the largest size that the area holds, placed within it.
struct WindowPlace {
    int x, y, width, height;
};
WindowPlace fitted_place(const QRect& screen, const QRect& available, const QSize& seed, const QSize& frame);

// The corner of the box moved as little as takes it inside the area; a box
// larger than the area keeps to its top left.
QPoint kept_inside(const QRect& box, const QRect& area);

}  // namespace kestova
