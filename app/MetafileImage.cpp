#include "MetafileImage.h"

#include "Metafile.h"
#include "PictureClipboard.h"
#include "PictureValue.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kordemon {

namespace {

// Shapes with more points than this are outlined one pixel wide without smoothing: stroking a
// wide pen along a long self-crossing outline costs minutes.
constexpr std::size_t maxPointsForWidePen = 1024;

// A preview shows no more of one text than this; laying out more at a large size is slow.
constexpr qsizetype maxTextChars = 1024;

// Text with no font selected is drawn this many logical units high.
constexpr double defaultTextHeight = 12.0;

QColor colourOf(std::uint32_t rgb) {
    return QColor::fromRgb(QRgb(rgb | 0xFF000000u));
}

QPointF pointOf(const MetaPoint& p) {
    return {double(p.x), double(p.y)};
}

QPolygonF polygonOf(const std::vector<MetaPoint>& points) {
    QPolygonF polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const MetaPoint& p : points)
        polygon << pointOf(p);
    return polygon;
}

QRectF boxOf(const MetaOp& op) {
    return QRectF(pointOf(op.points[0]), pointOf(op.points[1])).normalized();
}

QSize imageSizeFor(const Metafile& file) {
    const double width = std::abs(double(file.extent.x));
    const double height = std::abs(double(file.extent.y));
    if (width < 1 || height < 1)
        return {};
    const double scale = std::min(1.0, maxMetafileSide / std::max(width, height));
    return {std::max(1, int(std::lround(width * scale))),
            std::max(1, int(std::lround(height * scale)))};
}

void usePenAndBrush(QPainter& painter, const MetaOp& op) {
    if (op.pen.visible) {
        QPen pen(colourOf(op.pen.rgb));
        pen.setWidthF(std::abs(double(op.pen.width)));
        const bool plain = op.points.size() > maxPointsForWidePen;
        pen.setCosmetic(op.pen.width == 0 || plain);
        if (plain)
            pen.setWidth(1);
        painter.setRenderHint(QPainter::Antialiasing, !plain);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(op.brush.visible ? QBrush(colourOf(op.brush.rgb)) : QBrush(Qt::NoBrush));
}

// The top-left corner of the text's box from its reference point and alignment.
QPointF textTopLeft(const MetaOp& op, const QFontMetricsF& metrics, const QString& text) {
    QPointF at = pointOf(op.points[0]);
    const std::uint32_t horizontal = op.textAlign & metaAlignCentre;
    if (horizontal == metaAlignCentre)
        at.rx() -= metrics.horizontalAdvance(text) / 2;
    else if (horizontal == metaAlignRight)
        at.rx() -= metrics.horizontalAdvance(text);
    const std::uint32_t vertical = op.textAlign & metaAlignBaseline;
    if (vertical == metaAlignBaseline)
        at.ry() -= metrics.ascent();
    else if (vertical == metaAlignBottom)
        at.ry() -= metrics.height();
    return at;
}

void drawText(QPainter& painter, const MetaOp& op) {
    QFont font = painter.font();
    const double height = op.textHeight == 0 ? defaultTextHeight : std::abs(double(op.textHeight));
    font.setPixelSize(std::clamp(int(std::lround(height)), 1, 4096));
    painter.setFont(font);
    painter.setPen(colourOf(op.textRgb));
    const QString text = QString::fromStdString(op.text).left(maxTextChars);
    const QFontMetricsF metrics(font, painter.device());
    painter.drawText(QRectF(textTopLeft(op, metrics, text), QSizeF(1, 1)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
}

void drawBitmap(QPainter& painter, const MetaOp& op) {
    try {
        const QImage picture = toQImage(decodePicture(op.bitmap));
        if (!picture.isNull())
            painter.drawImage(QRectF(pointOf(op.points[0]), pointOf(op.points[1])), picture);
    } catch (const std::exception&) {
    }
}

void draw(QPainter& painter, const MetaOp& op) {
    usePenAndBrush(painter, op);
    switch (op.shape) {
    case MetaShape::Polyline:
        painter.drawPolyline(polygonOf(op.points));
        break;
    case MetaShape::Polygon:
        painter.drawPolygon(polygonOf(op.points));
        break;
    case MetaShape::Rectangle:
        painter.drawRect(boxOf(op));
        break;
    case MetaShape::Ellipse:
        painter.drawEllipse(boxOf(op));
        break;
    case MetaShape::Text:
        drawText(painter, op);
        break;
    case MetaShape::Bitmap:
        drawBitmap(painter, op);
        break;
    }
}

} // namespace

QImage renderMetafile(std::string_view bytes) {
    const std::optional<Metafile> file = parseMetafile(bytes);
    if (!file || file->ops.empty())
        return {};
    const QSize size = imageSizeFor(*file);
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size.width() / double(file->extent.x), size.height() / double(file->extent.y));
    painter.translate(-double(file->origin.x), -double(file->origin.y));
    QElapsedTimer clock;
    clock.start();
    for (const MetaOp& op : file->ops) {
        if (clock.hasExpired(metafileDrawingMilliseconds))
            break;
        draw(painter, op);
    }
    return image;
}

} // namespace kordemon
