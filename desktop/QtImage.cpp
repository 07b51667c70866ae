#include "desktop/QtImage.h"

#include <cstring>

namespace kordemon {

QImage toQImage(const Image& image) {
    return toQImage(Image(image));
}

// The decoded pixels become the image's buffer; the image frees them when its last copy goes.
// An opaque picture is already in the format the views draw without converting; one with
// transparency is premultiplied once here rather than on every paint.
QImage toQImage(Image&& image) {
    if (image.isNull())
        return {};
    auto* pixels = new Pixels(std::move(image.pixels));
    const QImage wrapped(
        reinterpret_cast<const uchar*>(pixels->data()), image.width, image.height,
        qsizetype(image.width) * qsizetype(sizeof(std::uint32_t)),
        image.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        [](void* owned) { delete static_cast<Pixels*>(owned); }, pixels);
    return image.hasAlpha ? wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied) : wrapped;
}

Image fromQImage(const QImage& source) {
    if (source.isNull())
        return {};
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Image result;
    result.width = image.width();
    result.height = image.height();
    result.hasAlpha = source.hasAlphaChannel();
    result.pixels.resize(std::size_t(result.width) * std::size_t(result.height));
    const auto rowBytes = static_cast<std::size_t>(result.width) * sizeof(std::uint32_t);
    for (int y = 0; y < result.height; ++y)
        std::memcpy(result.pixels.data() + std::size_t(y) * result.width, image.constScanLine(y),
                    rowBytes);
    return result;
}

} // namespace kordemon
