#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>

namespace screentest {

// Four flat colours, one per quarter: big flat areas survive JPEG's loss with small error, and
// colours that differ in every channel show swapped or dropped channels.
inline const std::array<QColor, 4> kQuadrantColours = {
    QColor(220, 30, 40),   // top left
    QColor(30, 180, 60),   // top right
    QColor(40, 60, 210),   // bottom left
    QColor(240, 220, 120), // bottom right
};

inline std::array<QRect, 4> quadrants(const QRect& area) {
    const int w = area.width() / 2;
    const int h = area.height() / 2;
    const QPoint o = area.topLeft();
    return {QRect(o.x(), o.y(), w, h), QRect(o.x() + w, o.y(), area.width() - w, h),
            QRect(o.x(), o.y() + h, w, area.height() - h),
            QRect(o.x() + w, o.y() + h, area.width() - w, area.height() - h)};
}

inline void paintQuadrants(QPainter& painter, const QRect& area) {
    const auto parts = quadrants(area);
    for (std::size_t i = 0; i < parts.size(); ++i)
        painter.fillRect(parts[i], kQuadrantColours[i]);
}

inline QImage quadrantImage(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    paintQuadrants(painter, image.rect());
    return image;
}

// Whether the pixel at `at` is `expected` within `tolerance` in each channel.
inline ::testing::AssertionResult colourNear(const QImage& image, QPoint at, const QColor& expected,
                                             int tolerance) {
    if (!image.rect().contains(at))
        return ::testing::AssertionFailure() << "point outside the picture";
    const QColor got = image.pixelColor(at);
    if (std::abs(got.red() - expected.red()) <= tolerance &&
        std::abs(got.green() - expected.green()) <= tolerance &&
        std::abs(got.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at (" << at.x() << "," << at.y() << ") got rgb(" << got.red() << "," << got.green()
           << "," << got.blue() << "), expected rgb(" << expected.red() << "," << expected.green()
           << "," << expected.blue() << ") within " << tolerance;
}

// Checks the four quadrant centres of `image`, whose quadrants fill `area`.
inline void expectQuadrantColours(const QImage& image, const QRect& area, int tolerance) {
    const auto parts = quadrants(area);
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_TRUE(colourNear(image, parts[i].center(), kQuadrantColours[i], tolerance))
            << "quadrant " << i;
}

} // namespace screentest
