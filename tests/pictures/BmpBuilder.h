/*
 * Turns a BmpShape, a plain description of a bitmap, into the bytes of a BMP file for tests.
 * buildBmp joins the parts in file order: a 14-byte file header, the info header, masks that do
 * not belong in that header, the colour table and the pixels. The fields are not checked against
 * each other, so a shape can just as well describe a file whose header claims more than its data
 * holds.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kordemon::test {

// Low byte first, so 0x0102 at width 2 gives 02 01. Bytes above the width are dropped, and the
// width must not exceed 4, as a 32-bit value cannot be shifted by 32.
inline void appendLe(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(char((value >> (8 * i)) & 0xFF));
    }
}

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out.push_back(char(v));
    }
    return out;
}

// A hand-made BMP file image. Rows are given top row first, unpadded; the builder pads them and
// stores them bottom-up unless topDown is set. rawPixels replaces the rows when not empty
// (compressed data).
struct BmpShape {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    bool topDown = false;
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> masks; // in the header from 52 bytes on, else after it
    std::vector<std::string> rows;
    std::string rawPixels;
};

inline std::string buildHeader(const BmpShape& shape) {
    std::string header;
    appendLe(header, shape.headerSize, 4);
    if (shape.headerSize == 12) {
        appendLe(header, std::uint32_t(shape.width), 2);
        appendLe(header, std::uint32_t(shape.height), 2);
        appendLe(header, shape.planes, 2);
        appendLe(header, shape.bitsPerPixel, 2);
        return header;
    }
    appendLe(header, std::uint32_t(shape.width), 4);
    // A negative height is how BMP marks rows stored top-down. INT_MIN has no positive
    // counterpart, so it goes with topDown unset.
    appendLe(header, std::uint32_t(shape.topDown ? -shape.height : shape.height), 4);
    appendLe(header, shape.planes, 2);
    appendLe(header, shape.bitsPerPixel, 2);
    appendLe(header, shape.compression, 4);
    appendLe(header, 0, 4);    // image size
    appendLe(header, 2835, 4); // 72 dpi
    appendLe(header, 2835, 4);
    appendLe(header, shape.colorsUsed, 4);
    appendLe(header, 0, 4); // important colours
    if (shape.headerSize >= 52) {
        for (const std::uint32_t mask : shape.masks) {
            appendLe(header, mask, 4);
        }
    }
    // Zero-fills a longer header and cuts a shorter one: size 39 loses the last byte of the usual
    // 40.
    header.resize(shape.headerSize, '\0');
    return header;
}

inline std::string buildPixels(const BmpShape& shape) {
    if (!shape.rawPixels.empty()) {
        return shape.rawPixels;
    }
    std::string pixels;
    // Rows round up to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
    // bytes. The product is 64-bit so that huge widths do not overflow.
    const auto stride = std::size_t((std::int64_t{shape.width} * shape.bitsPerPixel + 31) / 32 * 4);
    for (std::size_t i = 0; i < shape.rows.size(); ++i) {
        std::string row = shape.rows[shape.topDown ? i : shape.rows.size() - 1 - i];
        row.resize(stride, '\0');
        pixels += row;
    }
    return pixels;
}

inline std::string buildBmp(const BmpShape& shape) {
    std::string body = buildHeader(shape);
    if (shape.headerSize < 52) {
        for (const std::uint32_t mask : shape.masks) {
            appendLe(body, mask, 4);
        }
    }
    for (const std::uint32_t color : shape.palette) {
        appendLe(body, color, shape.headerSize == 12 ? 3 : 4);
    }
    body += buildPixels(shape);

    std::string file = "BM";
    appendLe(file, std::uint32_t(14 + body.size()), 4);
    appendLe(file, 0, 4);
    appendLe(file, std::uint32_t(14 + body.size() - buildPixels(shape).size()), 4);
    return file + body;
}

} // namespace kordemon::test
