#include "app/screen_place.hpp"

#include <algorithm>

namespace kestova {

namespace {

// Integer halving rounded toward minus infinity, also for negative numbers.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

WindowOrigin centred_origin(int screen_width, int screen_height, int width, int height) {
    return {floor_half(screen_width - width), floor_half(screen_height - height)};
}

QPoint kept_inside(const QRect& box, const QRect& area) {
    return {std::clamp(box.left(), area.left(), std::max(area.left(), area.right() + 1 - box.width())),
            std::clamp(box.top(), area.top(), std::max(area.top(), area.bottom() + 1 - box.height()))};
}

WindowPlace fitted_place(const QRect& screen, const QRect& available, const QSize& seed, const QSize& frame) {
    const int width = std::max(1, std::min(seed.width(), available.width() - frame.width()));
    const int height = std::max(1, std::min(seed.height(), available.height() - frame.height()));
    if (width == seed.width() && height == seed.height()) {
        // Held whole: centred on the screen as ever, moved inside the area only where a panel is in the way.
        const WindowOrigin origin = centred_origin(screen.width(), screen.height(), width, height);
        const QPoint corner = kept_inside(QRect(screen.x() + origin.x, screen.y() + origin.y,
                                                width + frame.width(), height + frame.height()),
                                          available);
        return {corner.x(), corner.y(), width, height};
    }
    return {available.x() + floor_half(available.width() - width - frame.width()),
            available.y() + floor_half(available.height() - height - frame.height()), width, height};
}

}  // namespace kestova
