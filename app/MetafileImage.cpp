#include "app/MetafileImage.h"

#include "app/PictureClipboard.h"
#include "pictures/Metafile.h"
#include "pictures/PictureValue.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace kordemon {

namespace {

// Shapes with more points than this are outlined one pixel wide without smoothing: stroking a
// wide pen along a long self-crossing outline costs minutes.
constexpr std::size_t maxPointsForWidePen = 1024;

// The rasterizer's cost for a polyline or polygon grows with the image rows its edges cross,
// and far faster when smoothing: one self-crossing outline of 1,024 long edges costs it up to a
// minute, and a shape cannot be stopped once handed over. An outline crossing at most this many
// edge-rows in all is drawn at once and smoothed, as any ordinary figure is (a circle or a graph
// crosses each row a few times). A costlier one is drawn unsmoothed, a band of rows at a time
// with the deadline checked between bands, each band crossing at most this many edge-rows or
// being one row; a band so takes about a tenth of a second at most. A clip on whole rows leaves
// every pixel as drawing at once would.
constexpr std::int64_t edgeRowsPerBand = 16384;

// A preview shows no more of one text than this; laying out more at a large size is slow.
constexpr qsizetype maxTextChars = 1024;

// Text with no font selected is drawn this many logical units high.
constexpr double defaultTextHeight = 12.0;

class Deadline {
public:
    Deadline() { m_clock.start(); }
    bool passed() const { return m_clock.hasExpired(metafileDrawingMilliseconds); }

private:
    QElapsedTimer m_clock;
};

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
        painter.setRenderHint(QPainter::Antialiasing);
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

void drawOutline(QPainter& painter, MetaShape shape, const QPolygonF& polygon) {
    if (shape == MetaShape::Polygon)
        painter.drawPolygon(polygon);
    else
        painter.drawPolyline(polygon);
}

// The pen's reach beyond the outline, in image pixels, with a pixel to spare for smoothing.
double penReach(const QPainter& painter) {
    const QPen& pen = painter.pen();
    if (pen.style() == Qt::NoPen)
        return 1;
    const QTransform& world = painter.worldTransform();
    const double scale =
        pen.isCosmetic() ? 1 : std::max(std::abs(world.m11()), std::abs(world.m22()));
    return std::max(1.0, pen.widthF()) * scale + 1;
}

// How many edges the rasterizer meets on each image row: the fill's edges once, the pen's
// outline on both sides of each edge.
std::vector<std::int64_t> edgesPerRow(const QPainter& painter, MetaShape shape,
                                      const QPolygonF& polygon) {
    const bool filled = shape == MetaShape::Polygon && painter.brush().style() != Qt::NoBrush;
    const bool outlined = painter.pen().style() != Qt::NoPen;
    const int weight = (filled ? 1 : 0) + (outlined ? 2 : 0);
    const int height = painter.device()->height();
    std::vector<std::int64_t> starts(std::size_t(height) + 1, 0);
    const QPolygonF onImage = painter.worldTransform().map(polygon);
    const double reach = penReach(painter);
    const qsizetype edges = shape == MetaShape::Polygon ? onImage.size() : onImage.size() - 1;
    for (qsizetype i = 0; i < edges; ++i) {
        const double from = onImage[i].y(), to = onImage[(i + 1) % onImage.size()].y();
        const auto top =
            std::size_t(std::clamp(std::floor(std::min(from, to) - reach), 0.0, double(height)));
        const auto bottom =
            std::size_t(std::clamp(std::ceil(std::max(from, to) + reach), 0.0, double(height)));
        starts[top] += weight;
        starts[bottom] -= weight;
    }
    std::vector<std::int64_t> perRow(std::size_t(height), 0);
    std::int64_t crossing = 0;
    for (std::size_t row = 0; row < perRow.size(); ++row)
        perRow[row] = crossing += starts[row];
    return perRow;
}

// Runs of consecutive rows [first, last), each crossing at most edgeRowsPerBand edge-rows or
// being one row; rows no edge crosses are left out.
std::vector<std::pair<int, int>> bandsOf(const std::vector<std::int64_t>& perRow) {
    std::vector<std::pair<int, int>> bands;
    std::int64_t inBand = 0;
    for (int row = 0; row < int(perRow.size()); ++row) {
        const std::int64_t edges = perRow[std::size_t(row)];
        if (edges == 0)
            continue;
        if (bands.empty() || bands.back().second != row || inBand + edges > edgeRowsPerBand) {
            bands.emplace_back(row, row + 1);
            inBand = edges;
        } else {
            bands.back().second = row + 1;
            inBand += edges;
        }
    }
    return bands;
}

// Sets the clip to image rows [first, last), whatever the painter's transform.
void clipToRows(QPainter& painter, int first, int last) {
    const QTransform world = painter.worldTransform();
    painter.resetTransform();
    painter.setClipRect(QRect(0, first, painter.device()->width(), last - first));
    painter.setWorldTransform(world);
}

void drawOutlineWithinDeadline(QPainter& painter, const MetaOp& op, const Deadline& deadline) {
    const QPolygonF polygon = polygonOf(op.points);
    const std::vector<std::pair<int, int>> bands = bandsOf(edgesPerRow(painter, op.shape, polygon));
    if (bands.size() <= 1) {
        drawOutline(painter, op.shape, polygon);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& [first, last] : bands) {
        if (deadline.passed())
            break;
        clipToRows(painter, first, last);
        drawOutline(painter, op.shape, polygon);
    }
    painter.setClipping(false);
}

void draw(QPainter& painter, const MetaOp& op, const Deadline& deadline) {
    usePenAndBrush(painter, op);
    switch (op.shape) {
    case MetaShape::Polyline:
    case MetaShape::Polygon:
        drawOutlineWithinDeadline(painter, op, deadline);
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
    const Deadline deadline;
    for (const MetaOp& op : file->ops) {
        if (deadline.passed())
            break;
        draw(painter, op, deadline);
    }
    return image;
}

} // namespace kordemon
