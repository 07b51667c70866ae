#pragma once

#include <QIcon>
#include <QList>

class QPainter;

namespace kordemon {

inline constexpr int imageCount = 15;
inline constexpr int noImage = -1;

// The toolbar's and the menus' 16 x 16 images, index 0 to 14.
QList<QIcon> makeImageList();

// The program's icon in 16, 24, 32 and 48 pixels.
QIcon applicationIcon();

// Paints the program's icon into a square of `size` units at the painter's origin: the one
// drawing behind the window's icon and the installed PNG and SVG icons.
void paintApplicationIcon(QPainter& painter, qreal size);

enum class NavigatorGlyph { First, Prior, Next, Last, Refresh };
QIcon navigatorIcon(NavigatorGlyph glyph);

} // namespace kordemon
