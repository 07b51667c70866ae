#include "sheets/SheetPictures.h"

#include "sheets/SheetLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace kordemon::sheets {

namespace {

// Pictures kept for a later variant, at most; a sheet with more makes the rest again.
constexpr std::size_t keptPictureBytes = std::size_t(16) << 20;
constexpr qreal formatPixelsPerInch = 96;
constexpr QRgb opaqueBlack = 0xFF000000;
constexpr QRgb opaqueWhite = 0xFFFFFFFF;

// Where a colour is in the table; the pixel before is the likeliest, a drawing having runs.
class ColourIndex {
public:
    explicit ColourIndex(const std::vector<QRgb>& colours)
        : m_colours(colours) {}

    // The colour's place, or the table's size when it is not there.
    std::size_t of(QRgb colour) {
        if (m_last < m_colours.size() && m_colours[m_last] == colour)
            return m_last;
        const auto found = std::find(m_colours.begin(), m_colours.end(), colour);
        m_last = std::size_t(found - m_colours.begin());
        return m_last;
    }

private:
    const std::vector<QRgb>& m_colours;
    std::size_t m_last = 0;
};

const QRgb* pixelRow(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

void fillOneBitRow(uchar* bits, const QRgb* row, int width, ColourIndex& index) {
    std::memset(bits, 0, std::size_t(width + 7) / 8);
    for (int x = 0; x < width; ++x)
        if (index.of(row[x]) == 1)
            bits[x >> 3] |= uchar(0x80 >> (x & 7));
}

void fillByteRow(uchar* indices, const QRgb* row, int width, ColourIndex& index) {
    for (int x = 0; x < width; ++x)
        indices[x] = uchar(index.of(row[x]));
}

// The image with each pixel as its colour's place in the table, which holds every colour of it;
// the image as it is when there is no memory for the copy, which is just as exact.
QImage indexedCopy(const QImage& image, const std::vector<QRgb>& colours) {
    const bool oneBit = colours.size() <= 2;
    QImage copy(image.size(), oneBit ? QImage::Format_Mono : QImage::Format_Indexed8);
    if (copy.isNull())
        return image;
    copy.setColorTable(QList<QRgb>(colours.begin(), colours.end()));
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    ColourIndex index(colours);
    for (int y = 0; y < image.height(); ++y) {
        if (oneBit)
            fillOneBitRow(copy.scanLine(y), pixelRow(image, y), image.width(), index);
        else
            fillByteRow(copy.scanLine(y), pixelRow(image, y), image.width(), index);
    }
    return copy;
}

// Eight pixels of a black-and-white row as one byte, white a set bit; false for any other colour.
bool packEight(const QRgb* pixels, int count, uchar& byte) {
    byte = 0;
    for (int i = 0; i < count; ++i) {
        if (pixels[i] == opaqueWhite)
            byte |= uchar(0x80 >> i);
        else if (pixels[i] != opaqueBlack)
            return false;
    }
    return true;
}

// The image with one bit per pixel, in one pass that gives up at the first pixel neither black
// nor white; null then, or when there is no memory for the copy.
QImage blackAndWhiteCopy(const QImage& image) {
    if (image.format() != QImage::Format_RGB32)
        return QImage();
    QImage copy(image.size(), QImage::Format_Mono);
    if (copy.isNull())
        return QImage();
    // The engine stores one bit per pixel only for this table, in this order.
    copy.setColorTable({opaqueBlack, opaqueWhite});
    copy.setDotsPerMeterX(image.dotsPerMeterX());
    copy.setDotsPerMeterY(image.dotsPerMeterY());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = pixelRow(image, y);
        uchar* bits = copy.scanLine(y);
        for (int x = 0; x < image.width(); x += 8)
            if (!packEight(row + x, std::min(8, image.width() - x), bits[x >> 3]))
                return QImage();
    }
    return copy;
}

// The colours of an opaque image in the order first met, when it has at most `limit` of them.
std::optional<std::vector<QRgb>> fewColours(const QImage& image, std::size_t limit) {
    if (image.format() != QImage::Format_RGB32)
        return std::nullopt;
    std::vector<QRgb> colours;
    ColourIndex index(colours);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = pixelRow(image, y);
        for (int x = 0; x < image.width(); ++x) {
            if (index.of(row[x]) < colours.size())
                continue;
            if (colours.size() == limit)
                return std::nullopt;
            colours.push_back(row[x]);
        }
    }
    return colours;
}

const QString standInName = QStringLiteral("sheet-picture-size");

// Draws a picture as the image it is. Qt's own handler turns it into a pixmap first, which the
// PDF engine stores with 24 bits per pixel whatever the image was, and as a new image object
// each time. Its measure of the room a picture takes is kept, taken of a one-pixel stand-in: for
// a picture whose width and height are set it reads of the image only that there is one, and
// would turn the whole picture into a pixmap at each measure.
class PictureDrawer : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    PictureDrawer(QTextObjectInterface& qtHandler, QObject* parent)
        : QObject(parent)
        , m_qtHandler(qtHandler) {}

    QSizeF intrinsicSize(QTextDocument* document, int position,
                         const QTextFormat& format) override {
        QTextImageFormat measured = format.toImageFormat();
        if (measured.hasProperty(QTextFormat::ImageWidth) &&
            measured.hasProperty(QTextFormat::ImageHeight))
            measured.setName(standInName);
        return m_qtHandler.intrinsicSize(document, position, measured);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                    const QTextFormat& format) override {
        const QImage image = qvariant_cast<QImage>(
            document->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name())));
        if (!image.isNull())
            painter->drawImage(rect, image);
    }

private:
    QTextObjectInterface& m_qtHandler;
};

} // namespace

QImage exactlyIndexed(const QImage& image) {
    const auto colours = fewColours(image, 256);
    return colours ? indexedCopy(image, *colours) : image;
}

QImage exactlyBlackAndWhite(const QImage& image) {
    const QImage copy = blackAndWhiteCopy(image);
    return copy.isNull() ? image : copy;
}

QSize printedPixels(QSizeF formatSize) {
    const qreal scale = sheetResolution / formatPixelsPerInch;
    return QSize(int(std::ceil(formatSize.width() * scale)),
                 int(std::ceil(formatSize.height() * scale)));
}

QImage atMostPrinted(const QImage& image, QSize printed) {
    if (image.width() <= printed.width() && image.height() <= printed.height())
        return image;
    const QImage scaled = image.scaled(printed.boundedTo(image.size()), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    return scaled.isNull() ? image : scaled;
}

void drawPicturesAsImages(QTextDocument& document) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    QTextObjectInterface* qtHandler = layout->handlerForObject(QTextFormat::ImageObject);
    if (!qtHandler)
        return;
    QImage standIn(1, 1, QImage::Format_RGB32);
    standIn.fill(opaqueWhite);
    document.addResource(QTextDocument::ImageResource, QUrl(standInName), standIn);
    layout->registerHandler(QTextFormat::ImageObject, new PictureDrawer(*qtHandler, &document));
}

std::size_t PreparedPicture::bytes() const {
    return std::size_t(image.sizeInBytes()) + std::size_t(encoded.size());
}

PreparedPicture decodedPicture(std::string value) {
    PreparedPicture picture;
    try {
        picture.image = printableImage(value);
    } catch (const std::bad_alloc&) {
        throw; // no memory stops the sheet; it says nothing of the picture
    } catch (const std::exception& e) {
        picture.problem = e.what();
    }
    picture.pixels = picture.image.size();
    return picture;
}

TasksAhead::TasksAhead(Collection& collection, std::vector<int> order, PreparePicture prepare,
                       std::size_t ahead)
    : m_collection(collection)
    , m_order(std::move(order))
    , m_prepare(std::move(prepare))
    , m_ahead(ahead) {
    for (const int id : m_order)
        ++m_usesLeft[id];
    startAhead();
}

ReadyTask TasksAhead::next() {
    Pending pending = std::move(m_pending.front());
    m_pending.pop_front();
    ReadyTask task{pending.id, std::move(pending.text), pending.picture.get()};
    keepOrLetGo(task.id, task.picture);
    startAhead();
    return task;
}

void TasksAhead::startAhead() {
    while (m_pending.size() < m_ahead && m_started < m_order.size()) {
        const int id = m_order[m_started++];
        Collection::Content content = m_collection.content(id);
        --m_usesLeft[id];
        m_pending.push_back(
            {id, std::move(content.text), pictureOf(id, std::move(content.picture))});
    }
}

std::shared_future<PreparedPicture> TasksAhead::pictureOf(int id, std::string value) {
    const auto kept = m_kept.find(id);
    if (kept != m_kept.end()) {
        std::shared_future<PreparedPicture> picture = kept->second.picture;
        if (m_usesLeft[id] == 0) {
            m_keptBytes -= kept->second.bytes;
            m_kept.erase(kept);
        }
        return picture;
    }
    // The value waits in one place for whichever attempt makes the picture: std::async would
    // move it into a thread that then cannot start, and make the picture of what is left, none.
    auto held = std::make_shared<std::string>(std::move(value));
    const auto make = [prepare = m_prepare, held] { return prepare(std::move(*held)); };
    std::shared_future<PreparedPicture> picture;
    try {
        picture = std::async(std::launch::async, make).share();
    } catch (const std::system_error&) {
        // Without a thread to spare, the picture is made when it is needed, on this one.
        picture = std::async(std::launch::deferred, make).share();
    }
    if (m_usesLeft[id] > 0)
        m_kept.emplace(id, Kept{picture, 0});
    return picture;
}

void TasksAhead::keepOrLetGo(int id, const PreparedPicture& picture) {
    const auto kept = m_kept.find(id);
    if (kept == m_kept.end() || kept->second.bytes > 0)
        return;
    const std::size_t bytes = std::max<std::size_t>(1, picture.bytes());
    if (m_keptBytes + bytes > keptPictureBytes) {
        m_kept.erase(kept);
        return;
    }
    kept->second.bytes = bytes;
    m_keptBytes += bytes;
}

} // namespace kordemon::sheets

#include "SheetPictures.moc"
