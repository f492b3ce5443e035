#pragma once

#include <QRect>
#include <cmath>

namespace platform {

// The window layouts are given in twips; at 96 dpi a pixel is 15 twips.
constexpr double TwipsPerPixel = 15.0;

inline int twipsToPixels(int twips) {
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

inline QRect twipsRect(int left, int top, int width, int height) {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

} // namespace platform
