#pragma once

#include <QIcon>
#include <QList>

namespace kordemon {

inline constexpr int imageCount = 15;
inline constexpr int noImage = -1;

// The toolbar's and the menus' 16 x 16 images, index 0 to 14.
QList<QIcon> makeImageList();

// The program's icon in 16, 24, 32 and 48 pixels.
QIcon applicationIcon();

enum class NavigatorGlyph { First, Prior, Next, Last, Refresh };
QIcon navigatorIcon(NavigatorGlyph glyph);

} // namespace kordemon
