#pragma once

#include <QIcon>
#include <QList>

class QPainter;

namespace kordemon {

// The indexes of the image list: the toolbar's images, then those only the menus show.
enum ImageIndex : int {
    functionsImage,
    addImage,
    saveImage,
    changeImage,
    abandonImage,
    deleteImage,
    exitImage,
    subjectImage,
    paintImage,
    lessonImage,
    levelImage,
    clipboardImage,
    fileImage,
    printImage,
    pictureImage,
};

inline constexpr int toolbarImageCount = exitImage + 1;
inline constexpr int imageCount = pictureImage + 1;
inline constexpr int noImage = -1;

// The toolbar's 16 x 16 images, in the order of `ImageIndex`.
QList<QIcon> makeImageList();

// Adds the images only the menus show to a list of the toolbar's, which the menus need once one
// of them is first opened.
void addMenuImages(QList<QIcon>& images);

// The program's icon in 16, 24, 32 and 48 pixels.
QIcon applicationIcon();

// Paints the program's icon into a square of `size` units at the painter's origin: the one
// drawing behind the window's icon and the installed PNG and SVG icons.
void paintApplicationIcon(QPainter& painter, qreal size);

enum class NavigatorGlyph { First, Prior, Next, Last, Refresh };
QIcon navigatorIcon(NavigatorGlyph glyph);

} // namespace kordemon
