/*
 * Decodes BMP files into 32-bit 0xAARRGGBB pixels stored top row first, and encodes such images
 * back. decodeBmp() reads the header, checks format and size before allocating, then reads masks
 * and colour table into a PixelFormat and finds the pixel start. From there RleDecoder handles the
 * run-length forms and decodeUncompressed() the others, through a row decoder picked once for the
 * depth and masks. Both write through RowTarget, which settles the row order. Malformed headers
 * throw, while pixel data cut short is filled in. encodeBmp() writes uncompressed files, indexed
 * or direct, with rows bottom-up.
 */
#include "pictures/Bmp.h"

#include "pictures/LittleEndian.h"
#include "store/Error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kordemon {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pixel rows are read with native 32-bit loads");

constexpr std::int64_t fileHeaderSize = 14;
constexpr std::int64_t coreHeaderSize = 12;
constexpr std::int64_t infoHeaderSize = 40;
// The 40-byte header plus three 4-byte masks; a fourth mask makes 56. From 52 on, the masks lie
// inside the header instead of after it.
constexpr std::int64_t headerWithMasksSize = 52;
constexpr std::int64_t headerWithAlphaMaskSize = 56;
constexpr std::uint32_t opaque = 0xFF000000;

enum Compression : std::uint32_t {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    AlphaBitFields = 6,
};

[[noreturn]] void failNotValid() {
    throw Error("Bitmap image is not valid");
}
[[noreturn]] void failRead() {
    throw Error("Stream read error");
}

// Header fields are read leniently: bytes past the end read as zero, so a header cut short
// fails on its planes or bit count rather than on the read itself.
std::uint32_t readU32(std::string_view bytes, std::int64_t offset) {
    return readLe(bytes, std::size_t(offset), 4);
}
std::uint16_t readU16(std::string_view bytes, std::int64_t offset) {
    return std::uint16_t(readLe(bytes, std::size_t(offset), 2));
}
std::int32_t readI32(std::string_view bytes, std::int64_t offset) {
    return std::int32_t(readU32(bytes, offset));
}

// One colour channel of a direct-colour pixel, reduced to 8 bits by (pixel & mask) >> shift and
// a scale table.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::array<std::uint8_t, 256> scale{};
};

// The channel keeps at most its top 8 bits. Mask 0x7C00 has its lowest bit at 10 and spans 5, so
// the shift is 10 and the table holds 32 entries, where 16 becomes (16 * 255 + 15) / 31 = 132 and
// 31 becomes 255. Mask 0x3FF00000 spans 10 bits from bit 20, so the shift is 22 and the two lowest
// bits are lost.
Channel makeChannel(std::uint32_t mask, std::uint8_t valueWithoutMask) {
    Channel channel;
    channel.mask = mask;
    if (mask == 0) {
        // An empty mask makes every pixel look up entry 0, so this one value stands for the whole
        // channel.
        channel.scale[0] = valueWithoutMask;
        return channel;
    }
    const int low = std::countr_zero(mask);
    const int span = 32 - std::countl_zero(mask) - low;
    channel.bits = std::min(span, 8);
    channel.shift = low + span - channel.bits;
    const unsigned maxValue = (1u << channel.bits) - 1;
    for (unsigned v = 0; v <= maxValue; ++v) {
        channel.scale[v] = std::uint8_t((v * 255 + maxValue / 2) / maxValue);
    }
    return channel;
}

struct PixelFormat {
    std::array<std::uint32_t, 256> palette{};
    Channel red, green, blue, alpha;
};

using RowDecoder = void (*)(const std::uint8_t* src, std::uint32_t* dst, std::int64_t count,
                            const PixelFormat& format);

// The leftmost pixel sits in the highest bits: at 4 bits, byte 0x2A gives index 2 and then 10. The
// byte after the whole ones is read only if it holds pixels, so a row that ends on a byte boundary
// does not reach past its end.
template <int Bits>
void decodeIndexedRow(const std::uint8_t* src, std::uint32_t* dst, std::int64_t count,
                      const PixelFormat& format) {
    constexpr int perByte = 8 / Bits;
    constexpr unsigned indexMask = (1u << Bits) - 1;
    const auto& palette = format.palette;
    const std::int64_t whole = count / perByte;
    for (std::int64_t i = 0; i < whole; ++i) {
        const unsigned byte = src[i];
        for (int p = 0; p < perByte; ++p) {
            dst[i * perByte + p] = palette[(byte >> (8 - Bits * (p + 1))) & indexMask];
        }
    }
    const int rest = int(count - whole * perByte);
    for (int p = 0; p < rest; ++p) {
        dst[whole * perByte + p] = palette[(src[whole] >> (8 - Bits * (p + 1))) & indexMask];
    }
}

// Pixels of 3 bytes fall on any address, so the value is copied rather than read through a cast
// pointer.
std::uint32_t load32(const std::uint8_t* src) {
    std::uint32_t value;
    std::memcpy(&value, src, sizeof value);
    return value;
}

std::uint32_t load24(const std::uint8_t* src) {
    return std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 | std::uint32_t(src[2]) << 16;
}

void decodeRow24(const std::uint8_t* src, std::uint32_t* dst, std::int64_t count,
                 const PixelFormat&) {
    // A 4-byte load per pixel is safe for all but the last pixel of the row.
    const std::int64_t wide = count - 1;
    for (std::int64_t x = 0; x < wide; ++x) {
        // The fourth byte loaded belongs to the next pixel; the opaque alpha covers it.
        dst[x] = load32(src + 3 * x) | opaque;
    }
    if (count > 0) {
        dst[wide] = load24(src + 3 * wide) | opaque;
    }
}

#if defined(__x86_64__)
// Four pixels per step: one unaligned 16-byte load, a byte shuffle that spreads the 12 colour
// bytes over four 32-bit pixels, and the opaque alpha. A load reads 4 bytes past its pixels, so
// the last pixels of the row are left to the plain loop.
__attribute__((target("ssse3"))) void decodeRow24Ssse3(const std::uint8_t* src, std::uint32_t* dst,
                                                       std::int64_t count,
                                                       const PixelFormat& format) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(opaque));
    std::int64_t x = 0;
    // A 16-byte load covers five pixels and a third, so six must remain. With 10 pixels the loop
    // runs at x = 0 and x = 4, and the last two go to decodeRow24().
    for (; x + 6 <= count; x += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, spread), alpha));
    }
    decodeRow24(src + 3 * x, dst + x, count - x, format);
}
#endif

RowDecoder rowDecoder24() {
#if defined(__x86_64__)
    // The target attribute lets that one function use SSSE3 whatever the rest is built for, so the
    // processor has to be asked before it is called.
    if (__builtin_cpu_supports("ssse3")) {
        return decodeRow24Ssse3;
    }
#endif
    return decodeRow24;
}

// Masks 0x00FF0000, 0x0000FF00, 0x000000FF and an alpha mask of 0xFF000000 or none.
void decodeRow32Native(const std::uint8_t* src, std::uint32_t* dst, std::int64_t count,
                       const PixelFormat& format) {
    const std::uint32_t alphaFill = format.alpha.mask == 0 ? opaque : 0;
    for (std::int64_t x = 0; x < count; ++x) {
        dst[x] = load32(src + 4 * x) | alphaFill;
    }
}

// Every mask is one whole byte (or alpha is absent): channels move by shifts alone.
void decodeRow32Bytes(const std::uint8_t* src, std::uint32_t* dst, std::int64_t count,
                      const PixelFormat& format) {
    const int r = format.red.shift, g = format.green.shift, b = format.blue.shift;
    const int a = format.alpha.shift;
    // An absent alpha has shift 0, which would pick up the pixel's lowest byte; the zero mask
    // throws that away before alphaFill sets 0xFF.
    const std::uint32_t alphaMask = format.alpha.mask == 0 ? 0 : 0xFF;
    const std::uint32_t alphaFill = format.alpha.mask == 0 ? opaque : 0;
    for (std::int64_t x = 0; x < count; ++x) {
        const std::uint32_t px = load32(src + 4 * x);
        dst[x] = ((px >> a) & alphaMask) << 24 | ((px >> r) & 0xFF) << 16 |
                 ((px >> g) & 0xFF) << 8 | ((px >> b) & 0xFF) | alphaFill;
    }
}

std::uint32_t composeMasked(std::uint32_t px, const PixelFormat& f) {
    const auto channel = [px](const Channel& c) -> std::uint32_t {
        return c.scale[(px & c.mask) >> c.shift];
    };
    return channel(f.alpha) << 24 | channel(f.red) << 16 | channel(f.green) << 8 | channel(f.blue);
}

template <int Bytes>
void decodeMaskedRow(const std::uint8_t* src, std::uint32_t* dst, std::int64_t count,
                     const PixelFormat& format) {
    for (std::int64_t x = 0; x < count; ++x) {
        const std::uint8_t* p = src + Bytes * x;
        const std::uint32_t px = Bytes == 2 ? std::uint32_t(p[0] | p[1] << 8) : load32(p);
        dst[x] = composeMasked(px, format);
    }
}

// The byte need not start at a multiple of 8: 0x0FF0 with shift 4 passes. An empty mask fails, as
// does one wider than 8 bits, whose low bits were cut off.
bool isWholeByte(const Channel& channel) {
    return channel.mask == 0xFFu << channel.shift;
}

// Picks the simplest decoder that fits the masks. A 24-bit file is accepted only without masks, so
// its layout is fixed; 16-bit pixels go through the scale tables; 32-bit ones need them only if
// some channel is not a whole byte.
RowDecoder selectDirectDecoder(int bitsPerPixel, const PixelFormat& format) {
    if (bitsPerPixel == 24) {
        static const RowDecoder fastest = rowDecoder24();
        return fastest;
    }
    if (bitsPerPixel == 16) {
        return decodeMaskedRow<2>;
    }
    const bool alphaIsByte = format.alpha.mask == 0 || isWholeByte(format.alpha);
    if (!(isWholeByte(format.red) && isWholeByte(format.green) && isWholeByte(format.blue) &&
          alphaIsByte)) {
        return decodeMaskedRow<4>;
    }
    const bool native = format.red.shift == 16 && format.green.shift == 8 &&
                        format.blue.shift == 0 &&
                        (format.alpha.mask == 0 || format.alpha.shift == 24);
    return native ? decodeRow32Native : decodeRow32Bytes;
}

RowDecoder selectRowDecoder(int bitsPerPixel, const PixelFormat& format) {
    switch (bitsPerPixel) {
    case 1:
        return decodeIndexedRow<1>;
    case 4:
        return decodeIndexedRow<4>;
    case 8:
        return decodeIndexedRow<8>;
    default:
        return selectDirectDecoder(bitsPerPixel, format);
    }
}

struct Header {
    std::int64_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // rows; negative in the file for top-down
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = Rgb;
    std::int64_t colorCount = 0;
    int colorEntrySize = 4;
};

// This short form has unsigned 16-bit sizes, 3-byte colour entries and no fields for compression
// or colour count, so rows run bottom-up and an indexed file has a full table: 8 bits mean 256
// entries.
Header readCoreHeader(std::string_view bytes) {
    Header header;
    header.headerSize = coreHeaderSize;
    header.width = readU16(bytes, 18);
    header.height = readU16(bytes, 20);
    if (readU16(bytes, 22) != 1) {
        failNotValid();
    }
    header.bitsPerPixel = readU16(bytes, 24);
    header.colorEntrySize = 3;
    if (header.bitsPerPixel <= 8) {
        header.colorCount = std::int64_t{1} << header.bitsPerPixel;
    }
    return header;
}

Header readInfoHeader(std::string_view bytes, std::int64_t headerSize) {
    Header header;
    header.headerSize = headerSize;
    header.width = readI32(bytes, 18);
    const std::int32_t height = readI32(bytes, 22);
    if (readU16(bytes, 26) != 1) {
        failNotValid();
    }
    header.topDown = height < 0;
    // The most negative height becomes 0, which the size check then refuses.
    header.height = height == INT_MIN ? 0 : std::abs(std::int64_t{height});
    header.bitsPerPixel = readU16(bytes, 28);
    header.compression = readU32(bytes, 30);
    header.colorCount = readU32(bytes, 46);
    // A count of 0 stands for the full table, 1 << bits. Deeper images may carry a table too; its
    // size then matters only for finding the pixels.
    if (header.colorCount == 0 && header.bitsPerPixel <= 8) {
        header.colorCount = std::int64_t{1} << header.bitsPerPixel;
    }
    return header;
}

Header readHeader(std::string_view bytes) {
    const std::int64_t headerSize = readU32(bytes, fileHeaderSize);
    if (headerSize == coreHeaderSize) {
        return readCoreHeader(bytes);
    }
    if (headerSize < infoHeaderSize) {
        failNotValid();
    }
    return readInfoHeader(bytes, headerSize);
}

bool isSupportedFormat(const Header& header) {
    const int bits = header.bitsPerPixel;
    switch (header.compression) {
    case Rgb:
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case Rle8:
        return bits == 8;
    case Rle4:
        return bits == 4;
    case BitFields:
    case AlphaBitFields:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

// Has to come before the image is allocated, since the sizes are only what the file claims.
void checkClaimedPicture(const Header& header, std::int64_t byteLimit) {
    if (!isSupportedFormat(header) || !fitsImageLimit(header.width, header.height, byteLimit)) {
        failNotValid();
    }
}

bool hasMasks(const Header& header) {
    return header.compression == BitFields || header.compression == AlphaBitFields;
}

// Reads the colour masks and returns where the colour table starts.
std::int64_t readMasks(std::string_view bytes, const Header& header, PixelFormat& format) {
    const std::int64_t headerEnd = fileHeaderSize + header.headerSize;
    std::array<std::uint32_t, 4> masks{};
    std::int64_t tableStart = headerEnd;
    if (!hasMasks(header)) {
        // Without masks in the file, 16-bit pixels are 5-5-5 and direct ones of other depths
        // 8-8-8, neither with alpha.
        masks = header.bitsPerPixel == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x3E0, 0x1F, 0}
                                          : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    } else if (header.headerSize < headerWithMasksSize) {
        // Behind a 40-byte header the masks take space of their own: the colour table starts at 54
        // + 12 = 66, or at 70 with an alpha mask. Masks cut off by the end of the data are an
        // error here, unlike header fields, which then read as zero.
        const int count = header.compression == AlphaBitFields ? 4 : 3;
        tableStart = headerEnd + 4 * count;
        if (tableStart > std::int64_t(bytes.size())) {
            failRead();
        }
        for (int i = 0; i < count; ++i) {
            masks[i] = readU32(bytes, headerEnd + 4 * i);
        }
    } else {
        const int count = header.headerSize >= headerWithAlphaMaskSize ? 4 : 3;
        for (int i = 0; i < count; ++i) {
            masks[i] = readU32(bytes, fileHeaderSize + infoHeaderSize + 4 * i);
        }
    }
    format.red = makeChannel(masks[0], 0);
    format.green = makeChannel(masks[1], 0);
    format.blue = makeChannel(masks[2], 0);
    format.alpha = makeChannel(masks[3], 0xFF);
    return tableStart;
}

// Reads the colour table and returns where the pixel data starts. Indices past the table
// stay black.
std::int64_t readColorTable(std::string_view bytes, const Header& header, std::int64_t tableStart,
                            PixelFormat& format) {
    const std::int64_t tableEnd = tableStart + header.colorCount * header.colorEntrySize;
    // With no table to read, a header that reaches past the end is let through here, and the clamp
    // on return keeps the pixel start inside the data.
    if (header.colorCount > 0 && tableEnd > std::int64_t(bytes.size())) {
        failRead();
    }
    format.palette.fill(opaque);
    // A file may claim more than 256 colours. The extra ones are not stored but still count
    // towards tableEnd.
    const std::int64_t used = std::min<std::int64_t>(header.colorCount, 256);
    for (std::int64_t i = 0; i < used; ++i) {
        format.palette[std::size_t(i)] =
            readLe(bytes, std::size_t(tableStart + i * header.colorEntrySize), 3) | opaque;
    }
    return std::min<std::int64_t>(tableEnd, std::int64_t(bytes.size()));
}

// Where the file header says the pixels start, when that is plausible: at or after the end of
// the headers and inside the value. Writers leave gaps there (row alignment, colour profiles) or
// write a colour table shorter than the depth allows. Files with no usable offset keep the pixels
// right after the colour table.
std::optional<std::int64_t> placedPixelStart(std::string_view bytes, std::int64_t headersEnd) {
    const std::int64_t offset = readU32(bytes, 10);
    if (offset < headersEnd || offset >= std::int64_t(bytes.size()))
        return std::nullopt;
    return offset;
}

// Maps file rows to image rows. It keeps a bare pointer into the image's pixels, so the image must
// be sized first and not resized while this is in use.
class RowTarget {
public:
    RowTarget(Image& image, bool topDown)
        : m_pixels(image.pixels.data())
        , m_width(image.width)
        , m_height(image.height)
        , m_topDown(topDown) {}

    // Row of the file's row order, which runs bottom-up unless the header says otherwise.
    std::uint32_t* fileRow(std::int64_t y) const {
        return m_pixels + (m_topDown ? y : m_height - 1 - y) * m_width;
    }
    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }

private:
    std::uint32_t* m_pixels;
    std::int64_t m_width;
    std::int64_t m_height;
    bool m_topDown;
};

void decodeUncompressed(std::string_view data, const Header& header, const PixelFormat& format,
                        const RowTarget& target) {
    const RowDecoder decodeRow = selectRowDecoder(header.bitsPerPixel, format);
    const std::int64_t bits = header.bitsPerPixel;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits need 15 bytes and take up 16. The last row
    // may lack its padding, so only rowBytes are asked for below.
    const std::int64_t stride = (header.width * bits + 31) / 32 * 4;
    const std::int64_t rowBytes = (header.width * bits + 7) / 8;
    const auto* src = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::int64_t size = std::int64_t(data.size());

    // What a pixel of zero bytes becomes in this format: palette entry 0, or black with the alpha
    // the format gives it. It fills the places the data does not reach.
    const std::uint8_t zeroBytes[4] = {};
    std::uint32_t zeroPixel = 0;
    decodeRow(zeroBytes, &zeroPixel, 1, format);

    for (std::int64_t y = 0; y < header.height; ++y) {
        std::uint32_t* dst = target.fileRow(y);
        const std::int64_t offset = y * stride;
        if (offset + rowBytes <= size) {
            decodeRow(src + offset, dst, header.width, format);
            continue;
        }
        // Cut short: decode what is there, missing bytes count as zero.
        const std::int64_t available = std::max<std::int64_t>(0, size - offset);
        // The row is short of at least one byte, so x stays below the width. With 7 bytes of a
        // 24-bit row, two pixels are whole and one byte is left; the third pixel takes that as its
        // blue and gets zero for the rest.
        std::int64_t x = bits >= 8 ? available / (bits / 8) : available * (8 / bits);
        if (x > 0) {
            decodeRow(src + offset, dst, x, format);
        }
        const std::int64_t partialBytes = bits >= 8 ? available % (bits / 8) : 0;
        if (partialBytes > 0) {
            std::uint8_t pixel[4] = {};
            std::memcpy(pixel, src + offset + available - partialBytes, std::size_t(partialBytes));
            decodeRow(pixel, dst + x, 1, format);
            ++x;
        }
        std::fill(dst + x, dst + header.width, zeroPixel);
    }
}

// Follows commands that move a cursor, m_x and m_y, over the file's rows. Drawing is clipped at
// the row's end but the cursor is not, so m_x may lie past the width until a command ends the row.
// The palette and the target are held by reference and must outlive the decoder.
class RleDecoder {
public:
    RleDecoder(std::string_view data, int bitsPerPixel, const PixelFormat& format,
               const RowTarget& target)
        : m_data(reinterpret_cast<const std::uint8_t*>(data.data()))
        , m_size(std::int64_t(data.size()))
        , m_nibbles(bitsPerPixel == 4)
        , m_palette(format.palette)
        , m_target(target) {}

    // Pixels the runs do not reach keep index 0, as the caller filled them.
    void run() {
        // The row is checked before each command, so a jump below the last row ends the loop
        // before anything is drawn there.
        while (m_y < m_target.height() && m_pos + 2 <= m_size) {
            const unsigned count = m_data[m_pos];
            const unsigned value = m_data[m_pos + 1];
            m_pos += 2;
            // A first byte above 0 is a run. After a 0, the second byte decides: 0 ends the row, 1
            // the picture, 2 moves the cursor by the next two bytes, and 3 or more announces that
            // many literal pixels.
            if (count > 0) {
                writeRun(count, value);
            } else if (value == 0) {
                m_x = 0;
                ++m_y;
            } else if (value == 1) {
                return;
            } else if (value == 2) {
                if (m_pos + 2 > m_size) {
                    return;
                }
                m_x += m_data[m_pos];
                m_y += m_data[m_pos + 1];
                m_pos += 2;
            } else {
                writeAbsolute(value);
            }
        }
    }

private:
    // Pixels that would fall past the row's end are dropped.
    std::int64_t visible(std::int64_t count) const {
        // At width 10 with m_x at 8, a run of 5 shows 2 pixels; with m_x at 12 it shows none.
        return std::clamp<std::int64_t>(m_target.width() - m_x, 0, count);
    }

    void writeRun(unsigned count, unsigned value) {
        const std::int64_t n = visible(count);
        std::uint32_t* dst = n > 0 ? m_target.fileRow(m_y) + m_x : nullptr;
        const unsigned high = m_nibbles ? value >> 4 : value;
        const unsigned low = m_nibbles ? value & 0xF : value;
        if (high == low) {
            std::fill_n(dst, n, m_palette[high]);
        } else {
            // Two nibbles alternate from the high one: 0x2A over five pixels gives indices 2, 10,
            // 2, 10, 2.
            const std::uint32_t colors[2] = {m_palette[high], m_palette[low]};
            for (std::int64_t i = 0; i < n; ++i) {
                dst[i] = colors[i & 1];
            }
        }
        m_x += count;
    }

    void writeAbsolute(unsigned count) {
        const std::int64_t bytes = m_nibbles ? (count + 1) / 2 : count;
        // Data may end inside the block. Only the pixels present are drawn, while m_pos still
        // moves by the full length, past the end, which stops run().
        const std::int64_t available = std::min(bytes, m_size - m_pos);
        const std::int64_t present =
            m_nibbles ? std::min<std::int64_t>(count, available * 2) : available;
        const std::int64_t n = visible(present);
        std::uint32_t* dst = n > 0 ? m_target.fileRow(m_y) + m_x : nullptr;
        const std::uint8_t* src = m_data + m_pos;
        if (m_nibbles) {
            for (std::int64_t i = 0; i + 1 < n; i += 2) {
                dst[i] = m_palette[src[i / 2] >> 4];
                dst[i + 1] = m_palette[src[i / 2] & 0xF];
            }
            if (n % 2) {
                dst[n - 1] = m_palette[src[n / 2] >> 4];
            }
        } else {
            for (std::int64_t i = 0; i < n; ++i) {
                dst[i] = m_palette[src[i]];
            }
        }
        m_x += count;
        // Literal blocks are padded to an even length: five nibbles fill 3 bytes and take up 4.
        m_pos += (bytes + 1) & ~std::int64_t{1};
    }

    const std::uint8_t* m_data;
    std::int64_t m_size;
    bool m_nibbles;
    const std::array<std::uint32_t, 256>& m_palette;
    const RowTarget& m_target;
    std::int64_t m_pos = 0;
    std::int64_t m_x = 0;
    std::int64_t m_y = 0;
};

} // namespace

// The limit counts 4 bytes a pixel: 4000 bytes allow 1000 pixels, so 40 x 25 fits and 40 x 26 does
// not. Each side is tested alone before the product is formed.
bool fitsImageLimit(std::int64_t width, std::int64_t height, std::int64_t byteLimit) {
    const std::int64_t maxPixels = byteLimit / 4;
    return width > 0 && height > 0 && width <= maxPixels && height <= maxPixels &&
           width * height <= maxPixels;
}

Image decodeBmp(std::string_view bytes, std::int64_t byteLimit) {
    if (bytes.empty()) {
        return {};
    }
    if (std::int64_t(bytes.size()) < fileHeaderSize) {
        failRead();
    }
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        failNotValid();
    }
    if (std::int64_t(bytes.size()) == fileHeaderSize) {
        return {};
    }
    Header header = readHeader(bytes);
    checkClaimedPicture(header, byteLimit);
    PixelFormat format;
    const std::int64_t tableStart = readMasks(bytes, header, format);
    const auto placed = placedPixelStart(bytes, tableStart);
    // The pixel start limits the table: a file claiming 256 colours, with its table at 54 and its
    // pixels at 118, has room for 64 / 4 = 16. The remaining indices stay black, and the table
    // cannot run past the data.
    if (placed)
        header.colorCount =
            std::min(header.colorCount, (*placed - tableStart) / header.colorEntrySize);
    const std::int64_t tableEnd = readColorTable(bytes, header, tableStart, format);
    const std::int64_t pixelStart = placed.value_or(tableEnd);

    Image image;
    image.width = int(header.width);
    image.height = int(header.height);
    image.pixels.resize(std::size_t(header.width * header.height));
    image.hasAlpha = format.alpha.mask != 0 && header.bitsPerPixel > 8;
    const RowTarget target(image, header.topDown);
    // pixelStart is at most the size, so substr() does not throw; with no data left the whole
    // image is filled in.
    const std::string_view data = bytes.substr(std::size_t(pixelStart));
    if (header.compression == Rle8 || header.compression == Rle4) {
        std::fill(image.pixels.begin(), image.pixels.end(), format.palette[0]);
        RleDecoder(data, header.bitsPerPixel, format, target).run();
    } else {
        decodeUncompressed(data, header, format, target);
    }
    return image;
}

namespace {

// Colours in order of first appearance, mapped to their palette index.
std::map<std::uint32_t, unsigned> paletteOf(const Image& image, int bitsPerPixel) {
    std::map<std::uint32_t, unsigned> palette;
    const std::size_t capacity = std::size_t{1} << bitsPerPixel;
    for (const std::uint32_t pixel : image.pixels) {
        // The size is taken before the insertion, so the first colour gets index 0. Whole pixels
        // are compared: two that differ only in alpha take two entries. At 1 bit a third colour
        // throws.
        if (palette.try_emplace(pixel, unsigned(palette.size())).second &&
            palette.size() > capacity) {
            throw std::invalid_argument("image has more colours than the bit depth holds");
        }
    }
    return palette;
}

void appendIndexedRow(std::string& out, const std::uint32_t* row, int width, int bitsPerPixel,
                      const std::map<std::uint32_t, unsigned>& palette) {
    const int perByte = 8 / bitsPerPixel;
    for (int x = 0; x < width; x += perByte) {
        unsigned byte = 0;
        for (int p = 0; p < perByte; ++p) {
            // Places past the width are filled with index 0: at 4 bits, indices 1, 2, 3 become
            // bytes 0x12 and 0x30.
            const unsigned index = x + p < width ? palette.at(row[x + p]) : 0;
            byte |= index << (8 - bitsPerPixel * (p + 1));
        }
        out.push_back(char(byte));
    }
}

// Pixels are stored little-endian, so a pixel's first 3 or 4 bytes are its BMP bytes.
void appendDirectRow(std::string& out, const std::uint32_t* row, int width, int bitsPerPixel) {
    const std::size_t pixelBytes = std::size_t(bitsPerPixel / 8);
    const std::size_t start = out.size();
    out.resize(start + pixelBytes * std::size_t(width));
    char* dst = out.data() + start;
    for (int x = 0; x < width; ++x, dst += pixelBytes) {
        std::memcpy(dst, &row[x], pixelBytes);
    }
}

} // namespace

// A null image gives an empty string, which decodeBmp() turns back into a null image. The depth,
// the number of colours and the total size are checked before any byte is written, and each throws
// invalid_argument when it does not fit.
std::string encodeBmp(const Image& image, int bitsPerPixel) {
    if (image.isNull()) {
        return {};
    }
    const bool indexed = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8;
    if (!indexed && bitsPerPixel != 24 && bitsPerPixel != 32) {
        throw std::invalid_argument("unsupported BMP bit depth");
    }
    const auto palette =
        indexed ? paletteOf(image, bitsPerPixel) : std::map<std::uint32_t, unsigned>{};
    const std::int64_t stride = (std::int64_t{image.width} * bitsPerPixel + 31) / 32 * 4;
    // Headers of 14 and 40 bytes, then the table: with 2 colours the pixels start at 62. Direct
    // depths have an empty palette and start at 54.
    const std::int64_t pixelStart =
        fileHeaderSize + infoHeaderSize + 4 * std::int64_t(palette.size());
    const std::int64_t fileSize = pixelStart + stride * image.height;
    if (fileSize > std::int64_t{UINT32_MAX}) {
        throw std::invalid_argument("image too large for a BMP file");
    }

    std::string out;
    out.reserve(std::size_t(fileSize));
    out += "BM";
    appendLe(out, std::uint32_t(fileSize), 4);
    appendLe(out, 0, 4);
    appendLe(out, std::uint32_t(pixelStart), 4);
    appendLe(out, infoHeaderSize, 4);
    appendLe(out, std::uint32_t(image.width), 4);
    // A positive height says the rows run bottom-up, which the loop at the end follows.
    appendLe(out, std::uint32_t(image.height), 4);
    appendLe(out, 1, 2);
    appendLe(out, std::uint32_t(bitsPerPixel), 2);
    appendLe(out, Rgb, 4);
    appendLe(out, std::uint32_t(stride * image.height), 4);
    appendLe(out, 0, 4); // horizontal resolution: unspecified
    appendLe(out, 0, 4); // vertical resolution: unspecified
    appendLe(out, std::uint32_t(palette.size()), 4);
    appendLe(out, 0, 4);

    // The map is ordered by colour, but the table has to be in index order.
    std::vector<std::uint32_t> colors(palette.size());
    for (const auto& [color, index] : palette) {
        colors[index] = color;
    }
    for (const std::uint32_t color : colors) {
        appendLe(out, color & 0xFFFFFF, 4);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint32_t* row = image.pixels.data() + std::size_t(y) * std::size_t(image.width);
        const std::size_t rowStart = out.size();
        if (indexed) {
            appendIndexedRow(out, row, image.width, bitsPerPixel, palette);
        } else {
            appendDirectRow(out, row, image.width, bitsPerPixel);
        }
        // A row does not exceed the stride, so this only adds zero bytes up to the next multiple
        // of 4.
        out.resize(rowStart + std::size_t(stride), '\0');
    }
    return out;
}

} // namespace kordemon
