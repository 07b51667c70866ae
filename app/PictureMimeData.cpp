/*
 * Encodes a copied picture as BMP and PNG on a pool thread and hands the finished bytes to whoever
 * asks the clipboard. The worker and the object share one Encodings block, in which each format
 * has its own flag; formats() and retrieveData() look at the flags and return at once, whether the
 * worker is done or not.
 */
#include "app/PictureMimeData.h"

#include "app/PictureClipboard.h"

#include <QBuffer>
#include <QImageWriter>
#include <QThreadPool>

#include <atomic>

namespace kordemon {

namespace {

const QString bmpType = QStringLiteral("image/bmp");
const QString pngType = QStringLiteral("image/png");

// Qt maps quality q to zlib level (100 - q) * 9 / 91: 80 is level 1, the fastest that still
// compresses.
constexpr int kFastPngQuality = 80;

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Must precede write(), which reads it: (100 - 80) * 9 / 91 is 180 / 91, level 1 in whole
    // numbers.
    writer.setQuality(kFastPngQuality);
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray bmpOf(const QImage& image) {
    const std::string bytes = bitmapFileOf(fromQImage(image));
    // Copies by explicit length, as the bytes contain zeros and the string ends with this
    // function.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// Written once by the worker before its flag is set, read only after the flag is seen set.
struct PictureMimeData::Encodings {
    QByteArray bmp;
    QByteArray png;
    std::atomic<bool> bmpReady{false};
    std::atomic<bool> pngReady{false};
};

PictureMimeData::PictureMimeData(const QImage& image)
    : m_image(image)
    , m_encodings(std::make_shared<Encodings>()) {
    // Captures the shared block and its own QImage, not this: the clipboard may delete the object
    // while the worker still encodes.
    QThreadPool::globalInstance()->start([encodings = m_encodings, image] {
        encodings->bmp = bmpOf(image);
        encodings->bmpReady.store(true, std::memory_order_release);
        encodings->png = pngOf(image);
        encodings->pngReady.store(true, std::memory_order_release);
    });
}

PictureMimeData::~PictureMimeData() = default;

// The list can grow between two calls but never shrinks, as no flag is cleared.
QStringList PictureMimeData::formats() const {
    QStringList ready;
    if (m_encodings->pngReady.load(std::memory_order_acquire))
        ready << pngType;
    if (m_encodings->bmpReady.load(std::memory_order_acquire))
        ready << bmpType;
    return ready;
}

bool PictureMimeData::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

QVariant PictureMimeData::retrieveData(const QString& mimeType, QMetaType) const {
    if (mimeType == pngType && m_encodings->pngReady.load(std::memory_order_acquire))
        return m_encodings->png;
    if (mimeType == bmpType && m_encodings->bmpReady.load(std::memory_order_acquire))
        return m_encodings->bmp;
    return {};
}

} // namespace kordemon
