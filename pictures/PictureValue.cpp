/*
 * Tells apart the forms a stored picture value can take and turns one into an image, or into the
 * reason why it gives none. Decoding and diagnosis find the BMP bytes by the same header rule.
 */
#include "pictures/PictureValue.h"

#include "pictures/LittleEndian.h"
#include "pictures/Metafile.h"
#include "store/Error.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kordemon {
namespace {

constexpr std::uint16_t graphicCount = 1;
constexpr std::uint16_t graphicType = 0x0100;

} // namespace

bool hasGraphicHeader(std::string_view value) {
    if (value.size() < graphicHeaderSize) {
        return false;
    }
    // Read as signed, so a field with its top bit set is negative and matches no length; a value
    // of 108 bytes needs 100 here.
    const auto size = std::int32_t(readLe(value, 4, 4));
    return readLe(value, 0, 2) == graphicCount && readLe(value, 2, 2) == graphicType &&
           std::int64_t{size} == std::int64_t(value.size() - graphicHeaderSize);
}

std::string_view bmpBytesOf(std::string_view value) {
    return hasGraphicHeader(value) ? value.substr(graphicHeaderSize) : value;
}

std::string withGraphicHeader(std::string_view bmp) {
    // A larger size would read back as negative, and hasGraphicHeader would not recognise the
    // result.
    if (bmp.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("picture too large for a graphic header");
    }
    std::string value;
    value.reserve(graphicHeaderSize + bmp.size());
    appendLe(value, graphicCount, 2);
    appendLe(value, graphicType, 2);
    appendLe(value, std::uint32_t(bmp.size()), 4);
    value += bmp;
    return value;
}

Image decodePicture(std::string_view value) {
    return decodeBmp(bmpBytesOf(value));
}

PictureProblem pictureProblem(std::string_view value) {
    // Whatever decodes has no problem, so the opening bytes are looked at only after an Error.
    try {
        decodePicture(value);
        return PictureProblem::None;
    } catch (const Error&) {
    }
    if (bmpBytesOf(value).starts_with("BM"))
        return PictureProblem::DamagedBitmap;
    if (parseMetafile(value))
        return PictureProblem::Metafile;
    return PictureProblem::NotABitmap;
}

} // namespace kordemon
