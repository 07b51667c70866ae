/*
 * Checks encodeBmp mainly by decoding its output again: the result must equal the image that went
 * in, at each of the five depths tried. One test reads the header fields straight from the bytes,
 * since a round trip alone would not show a layout that encoder and decoder both got wrong.
 */
#include "pictures/Bmp.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kordemon {
namespace {

// A width x height picture of `colors` distinct opaque colours.
Image patterned(int width, int height, int colors) {
    Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        // For width 5 and 5 colours the first row takes colours 0, 2, 4, 1, 3, so the whole set is
        // used, and the row number shifts the next row by one.
        image.pixels.push_back(0xFF000000 |
                               std::uint32_t((i * 7 + i / width) % colors) * 0x3F1D07u);
    }
    return image;
}

std::uint32_t readU32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    }
    return value;
}

TEST(BmpEncode, roundTripsAtEveryDepth) {
    for (const int bits : {1, 4, 8, 24, 32}) {
        for (const auto& [width, height] : {std::pair{1, 1}, {3, 2}, {5, 3}, {17, 4}}) {
            SCOPED_TRACE(testing::Message() << bits << " bpp, " << width << " x " << height);
            const Image image = patterned(width, height, bits <= 8 ? 1 << bits : 4096);
            EXPECT_EQ(decodeBmp(encodeBmp(image, bits)), image);
        }
    }
}

TEST(BmpEncode, writesAnUncompressedBottomUpFileWithInfoHeader) {
    const Image image = patterned(5, 2, 5);
    const std::string file = encodeBmp(image, 8);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(readU32(file, 2), file.size());
    EXPECT_EQ(readU32(file, 14), 40u);
    EXPECT_EQ(readU32(file, 22), 2u); // positive height: bottom-up
    EXPECT_EQ(readU32(file, 30), 0u); // no compression
    EXPECT_EQ(readU32(file, 46), 5u); // colours in the table
    EXPECT_EQ(readU32(file, 10), 14u + 40u + 5u * 4u);
    // The 5-byte rows are padded to 8: 14 + 40 + 20 + 16 = 90 bytes.
    EXPECT_EQ(file.size(), 14u + 40u + 5u * 4u + 2u * 8u);
}

TEST(BmpEncode, nullImageGivesNoBytes) {
    EXPECT_TRUE(encodeBmp({}, 24).empty());
}

TEST(BmpEncode, refusesDepthsThatCannotHoldTheImage) {
    // Three colours do not fit the two entries of a 1-bit table. Depth 16 is refused even for two
    // colours.
    EXPECT_THROW(encodeBmp(patterned(3, 1, 3), 1), std::invalid_argument);
    EXPECT_THROW(encodeBmp(patterned(2, 1, 2), 16), std::invalid_argument);
}

} // namespace
} // namespace kordemon
