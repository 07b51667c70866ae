/*
 * Draws the program's icons in code with QPainter, so no image files are loaded here. The drawing
 * functions work on a 16 by 16 unit grid, and `drawn` scales that grid to the pixel size asked for
 * and returns a pixmap. For the image list, an index passes through `image` and `drawingOf` to its
 * drawing function, so a picture's position in the list is its `ImageIndex` value. `makeImageList`
 * must come before `addMenuImages`, which carries on from the list's current length. The
 * application icon is one drawing used both for pixmaps and for a caller's own painter.
 */
#include "app/Images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <functional>

namespace kordemon {

namespace {

// Both the pixel size of list and navigator images and the side of the grid the drawings are
// written on; changing it alone would resize those pixmaps but break the scale in
// `paintApplicationIcon`.
constexpr int imageSize = 16;

using Drawing = std::function<void(QPainter&)>;

// Makes a QPixmap, which Qt allows only once the application object exists, so this must not run
// during static initialisation.
QPixmap drawn(int size, const Drawing& draw) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, so it is cleared first; what the drawing leaves
    // untouched stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 16.0 keeps the fraction: size 24 gives a scale of 1.5, where integer division
    // would give 1.
    painter.scale(size / 16.0, size / 16.0);
    draw(painter);
    return pixmap;
}

// Sets a black pen one unit wide and the given fill, both of which stay set for later shapes.
// Callers put edges on half units so that the line fills whole pixels at size 16: an edge at x =
// 2.5 covers 2 to 3, while one at x = 2 would blur over two columns.
void outlined(QPainter& p, const QColor& fill) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fill);
}

void drawFunctions(QPainter& p) // a sheet with a bar chart
{
    outlined(p, Qt::white);
    p.drawRect(QRectF(2.5, 1.5, 11, 13));
    // `fillRect` ignores pen and brush, so the bars have no outline. Each ends at y = 13 (9 + 4, 6
    // + 7, 4 + 9), which gives them a common base line.
    p.fillRect(QRectF(4, 9, 2, 4), QColor(0, 0, 160));
    p.fillRect(QRectF(7, 6, 2, 7), QColor(0, 128, 0));
    p.fillRect(QRectF(10, 4, 2, 9), QColor(192, 0, 0));
}

void drawAdd(QPainter& p) // a green plus
{
    outlined(p, QColor(0, 160, 0));
    p.drawPolygon(QPolygonF({{6, 2},
                             {10, 2},
                             {10, 6},
                             {14, 6},
                             {14, 10},
                             {10, 10},
                             {10, 14},
                             {6, 14},
                             {6, 10},
                             {2, 10},
                             {2, 6},
                             {6, 6}}));
}

void drawSave(QPainter& p) // a diskette
{
    outlined(p, QColor(40, 60, 160));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.fillRect(QRectF(4, 2, 8, 5), Qt::white);
    p.fillRect(QRectF(5, 10, 6, 4), QColor(200, 200, 200));
}

void drawChange(QPainter& p) // a pencil
{
    outlined(p, QColor(230, 180, 40));
    p.drawPolygon(QPolygonF({{3, 11}, {11, 3}, {13, 5}, {5, 13}}));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({{3, 11}, {5, 13}, {2, 14}}));
}

void drawAbandon(QPainter& p) // a turning-back arrow
{
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, from three o'clock and anticlockwise when
    // positive. This one starts at the top and runs 220 degrees clockwise, ending at the lower
    // left; the triangle then covers its start as the arrowhead.
    p.drawArc(QRectF(4, 4, 9, 8), 90 * 16, -220 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 160));
    p.drawPolygon(QPolygonF({{1, 6}, {7, 2}, {7, 10}}));
}

void drawRemove(QPainter& p) // a red cross
{
    // Round caps reach half the pen's width past the end points, so the strokes span 1.5 to 14.5
    // and stay inside the grid.
    p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.drawLine(QPointF(13, 3), QPointF(3, 13));
}

void drawExit(QPainter& p) // an open door
{
    outlined(p, QColor(150, 90, 40));
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(10.5, 8.5), 1, 1);
}

void drawSubject(QPainter& p) // a book
{
    outlined(p, QColor(160, 30, 30));
    p.drawRect(QRectF(3.5, 1.5, 10, 13));
    p.fillRect(QRectF(3, 12, 10, 2), Qt::white);
    p.drawLine(QPointF(5.5, 2), QPointF(5.5, 12));
}

void drawPaint(QPainter& p) // a palette
{
    outlined(p, QColor(220, 190, 140));
    p.drawEllipse(QRectF(1.5, 2.5, 13, 11));
    // Colour and spot are paired by index and the loop runs over the colours, so the two arrays
    // must keep the same length.
    const std::array<QColor, 4> colours{Qt::red, Qt::blue, Qt::green, Qt::yellow};
    const std::array<QPointF, 4> spots{QPointF(5, 6), QPointF(8, 5), QPointF(11, 7),
                                       QPointF(6, 10)};
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        p.setBrush(colours[i]);
        p.drawEllipse(spots[i], 1.4, 1.4);
    }
}

void drawLesson(QPainter& p) // a blackboard
{
    outlined(p, QColor(30, 90, 50));
    p.drawRect(QRectF(1.5, 2.5, 13, 9));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(QPointF(4, 6), QPointF(11, 6));
    p.drawLine(QPointF(4, 8.5), QPointF(9, 8.5));
    p.setPen(QPen(QColor(120, 70, 30), 1.5));
    p.drawLine(QPointF(5, 12), QPointF(3, 15));
    p.drawLine(QPointF(11, 12), QPointF(13, 15));
}

void drawLevel(QPainter& p) // rising steps
{
    outlined(p, QColor(250, 160, 0));
    // The steps share the base line y = 14.5, and neighbours share the side at 5.5 or 9.5, so
    // their outlines overlap into one line.
    p.drawRect(QRectF(1.5, 10.5, 4, 4));
    p.drawRect(QRectF(5.5, 6.5, 4, 8));
    p.drawRect(QRectF(9.5, 2.5, 4, 12));
}

void drawClipboard(QPainter& p) {
    outlined(p, QColor(170, 120, 60));
    p.drawRect(QRectF(2.5, 2.5, 11, 12));
    p.fillRect(QRectF(4, 4, 8, 9), Qt::white);
    // Only the brush changes; the clip keeps the black pen from `outlined`. It is drawn last
    // because it has to lie over the top of the board and the sheet.
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(5.5, 1.5, 5, 3));
}

void drawFile(QPainter& p) // a folder
{
    outlined(p, QColor(240, 210, 90));
    p.drawPolygon(
        QPolygonF({{1.5, 3.5}, {6.5, 3.5}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 13.5}, {1.5, 13.5}}));
}

void drawPrint(QPainter& p) // a printer
{
    // Painted from back to front: the upper sheet, the body, then the lower sheet, which must come
    // last to cover the body from y = 10.5 down.
    outlined(p, Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    outlined(p, QColor(160, 160, 160));
    p.drawRect(QRectF(1.5, 6.5, 13, 6));
    outlined(p, Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
}

void drawPicture(QPainter& p) // a landscape
{
    outlined(p, QColor(150, 200, 250));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 140, 0));
    // The hills span x = 2 to 14 and end at y = 13, just inside the frame's line, so they do not
    // paint over it.
    p.drawPolygon(QPolygonF({{2, 13}, {6, 7}, {9, 11}, {11, 9}, {14, 13}}));
    p.setBrush(Qt::yellow);
    p.drawEllipse(QPointF(11, 5.5), 1.5, 1.5);
}

// The switch has no default, so a compiler can warn when a new `ImageIndex` value has no case
// here.
Drawing drawingOf(ImageIndex image) {
    switch (image) {
    case functionsImage:
        return drawFunctions;
    case addImage:
        return drawAdd;
    case saveImage:
        return drawSave;
    case changeImage:
        return drawChange;
    case abandonImage:
        return drawAbandon;
    case deleteImage:
        return drawRemove;
    case exitImage:
        return drawExit;
    case subjectImage:
        return drawSubject;
    case paintImage:
        return drawPaint;
    case lessonImage:
        return drawLesson;
    case levelImage:
        return drawLevel;
    case clipboardImage:
        return drawClipboard;
    case fileImage:
        return drawFile;
    case printImage:
        return drawPrint;
    case pictureImage:
        return drawPicture;
    }
    // Reached only for a value outside the enumeration, such as `noImage`. The empty function
    // would throw `std::bad_function_call` when `drawn` calls it, so indexes must lie from 0 to
    // `imageCount` - 1.
    return {};
}

// A navy rounded square with a white triangle and its circumcircle: a geometry lesson.
void drawApplication(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8.5), 5.5, 5.5);
    p.setPen(QPen(QColor(255, 220, 0), 1.2));
    // The corners lie on the circle around (8, 8.5): the top one is exactly 5.5 units away, the
    // lower two about 5.56.
    p.drawPolygon(QPolygonF({{8, 3}, {12.8, 11.3}, {3.2, 11.3}}));
}

// `x` is the left edge whichever way the triangle points; it is 5 units wide and 10 high, centred
// on y = 8, and uses the painter's current pen and brush.
void drawTriangle(QPainter& p, bool pointsLeft, qreal x) {
    const qreal tip = pointsLeft ? x : x + 5;
    const qreal base = pointsLeft ? x + 5 : x;
    p.drawPolygon(QPolygonF({{tip, 8}, {base, 3}, {base, 13}}));
}

// Opposite glyphs mirror each other about x = 8: First covers 4 to 11 and Last 5 to 12, Prior 5 to
// 10 and Next 6 to 11. Keep this when moving a shape.
void drawNavigator(QPainter& p, NavigatorGlyph glyph) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    switch (glyph) {
    case NavigatorGlyph::First:
        p.drawRect(QRectF(4, 3, 2, 10));
        drawTriangle(p, true, 6);
        break;
    case NavigatorGlyph::Prior:
        drawTriangle(p, true, 5);
        break;
    case NavigatorGlyph::Next:
        drawTriangle(p, false, 6);
        break;
    case NavigatorGlyph::Last:
        drawTriangle(p, false, 5);
        p.drawRect(QRectF(10, 3, 2, 10));
        break;
    case NavigatorGlyph::Refresh:
        p.setPen(QPen(Qt::black, 1.6));
        p.setBrush(Qt::NoBrush);
        // Starts at 60 degrees and runs 270 degrees anticlockwise, leaving a gap on the right; the
        // arrowhead sits over the start, near (10.5, 3.7).
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({{9, 1}, {13, 4}, {9, 6.5}}));
        break;
    }
}

QIcon image(int index) {
    return QIcon(drawn(imageSize, drawingOf(static_cast<ImageIndex>(index))));
}

} // namespace

QList<QIcon> makeImageList() {
    QList<QIcon> images;
    for (int index = 0; index < toolbarImageCount; ++index)
        images.append(image(index));
    return images;
}

void addMenuImages(QList<QIcon>& images) {
    // Starting at the list's length makes the call repeatable: a list of 7 toolbar images gains
    // indexes 7 to 14, and a full list of 15 gains nothing.
    for (auto index = images.size(); index < imageCount; ++index)
        images.append(image(static_cast<int>(index)));
}

QIcon applicationIcon() {
    QIcon icon;
    // Each size is drawn afresh from the shapes, not resized from another pixmap, so edges stay
    // sharp.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(drawn(size, drawApplication));
    return icon;
}

void paintApplicationIcon(QPainter& painter, qreal size) {
    // The caller's painter gets its transform, pen, brush and render hints back on `restore`.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / imageSize, size / imageSize);
    drawApplication(painter);
    painter.restore();
}

QIcon navigatorIcon(NavigatorGlyph glyph) {
    return QIcon(drawn(imageSize, [glyph](QPainter& p) { drawNavigator(p, glyph); }));
}

} // namespace kordemon
