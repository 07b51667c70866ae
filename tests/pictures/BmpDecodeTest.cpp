/*
 * Feeds decodeBmp with files built in memory and compares the resulting Image, or the text of the
 * Error thrown, with values worked out by hand. depthSpec, rleSpec and validSpec give starting
 * shapes; changed and withPixelsMoved bend them into odd or broken files. Broken headers must fail
 * with one of two texts, a file with nothing after its file header must give a null image, and
 * missing pixel data must read as zeros. The last test measures memory in a forked child.
 */
#include "pictures/Bmp.h"
#include "store/Error.h"
#include "tests/pictures/BmpBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kordemon {
namespace {

using test::appendLe;
using test::BmpShape;
using test::buildBmp;
using test::buildPixels;
using test::bytes;

constexpr const char* notValid = "Bitmap image is not valid";
constexpr const char* readError = "Stream read error";

// The text "no error" stands for a successful decode, so a file that should have failed shows up
// as a plain string mismatch. Exceptions other than Error pass through and fail the test.
std::string decodeError(const std::string& file) {
    try {
        decodeBmp(file);
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

// Expected pixels are 0xAARRGGBB. The OR sets the alpha byte to FF and leaves the colour as it is.
std::uint32_t opaque(std::uint32_t rgb) {
    return 0xFF000000 | rgb;
}

Pixels opaqueAll(const std::vector<std::uint32_t>& colors) {
    Pixels pixels;
    for (const std::uint32_t color : colors) {
        pixels.push_back(opaque(color));
    }
    return pixels;
}

// One 3x2 picture per bit depth: width 3 leaves row padding at every depth.
struct DepthCase {
    const char* name;
    std::uint16_t bitsPerPixel;
    std::vector<std::uint32_t> palette;
    std::vector<std::string> rows;
    Pixels expected; // top row first
};

// Entry i is i times the step, so entries differ and a wrong index shows as a wrong colour. With
// 16 entries and step 0x010203 the last one is 0x0F1E2D: no channel carries into the next, which
// also holds for 256 entries of step 0x010101, ending at 0xFFFFFF.
std::vector<std::uint32_t> rampPalette(int count, std::uint32_t step) {
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < count; ++i) {
        palette.push_back(step * std::uint32_t(i));
    }
    return palette;
}

std::vector<DepthCase> depthCases() {
    const auto p4 = rampPalette(16, 0x010203);
    const auto p8 = rampPalette(256, 0x010101);
    // Worked samples: at 1 bpp the byte A0 is 1010 0000, and its top three bits pick entries 1, 0,
    // 1. At 4 bpp the high nibble comes first, so 12 F0 gives 1, 2, 15. At 16 bpp the bytes 10 42
    // form 0x4210, which is 16 in each 5-bit channel; scaled to 8 bits that is 0x84, not the 0x80
    // a bare shift would give. At 24 and 32 bpp the bytes run blue, green, red, and the fourth
    // byte at 32 bpp does not affect the alpha.
    return {
        {"1 bpp",
         1,
         {0x102030, 0xA0B0C0},
         {bytes({0xA0}), bytes({0x60})},
         opaqueAll({0xA0B0C0, 0x102030, 0xA0B0C0, 0x102030, 0xA0B0C0, 0xA0B0C0})},
        {"4 bpp",
         4,
         p4,
         {bytes({0x12, 0xF0}), bytes({0xF0, 0x30})},
         opaqueAll({p4[1], p4[2], p4[15], p4[15], p4[0], p4[3]})},
        {"8 bpp",
         8,
         p8,
         {bytes({0x00, 0x80, 0xFF}), bytes({7, 42, 200})},
         opaqueAll({p8[0], p8[128], p8[255], p8[7], p8[42], p8[200]})},
        {"16 bpp",
         16,
         {},
         {bytes({0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}), bytes({0xFF, 0x7F, 0, 0, 0x10, 0x42})},
         opaqueAll({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x848484})},
        {"24 bpp",
         24,
         {},
         {bytes({0x30, 0x20, 0x10, 0xFF, 0, 0, 0, 0, 0xFF}),
          bytes({1, 2, 3, 0xFF, 0xFF, 0xFF, 0x80, 0x40, 0x20})},
         opaqueAll({0x102030, 0x0000FF, 0xFF0000, 0x030201, 0xFFFFFF, 0x204080})},
        {"32 bpp",
         32,
         {},
         {bytes({0x30, 0x20, 0x10, 0, 0xFF, 0, 0, 0x7F, 0, 0, 0xFF, 0}),
          bytes({1, 2, 3, 0, 0xFF, 0xFF, 0xFF, 0, 0x80, 0x40, 0x20, 0xFF})},
         opaqueAll({0x102030, 0x0000FF, 0xFF0000, 0x030201, 0xFFFFFF, 0x204080})},
    };
}

// The rows stay in top-first order for both orientations, because the builder does the flipping;
// one expected picture therefore serves both. colorsUsed stays 0, which in BMP means a full table
// for the depth, so the palettes hold 2, 16 and 256 entries.
BmpShape depthSpec(const DepthCase& c, std::uint32_t headerSize, bool topDown) {
    BmpShape shape;
    shape.headerSize = headerSize;
    shape.width = 3;
    shape.height = 2;
    shape.topDown = topDown;
    shape.bitsPerPixel = c.bitsPerPixel;
    shape.palette = c.palette;
    shape.rows = c.rows;
    return shape;
}

TEST(BmpDecode, everyHeaderSizeDepthAndOrientation) {
    // Size 41 matches no usual header layout, so the data has to be found by the declared size.
    // From 52 bytes on, the mask fields are zero here while compression is 0, and the pictures
    // must still come out as they do with 40 bytes. With the two skips below this makes 88
    // pictures: 4 for the core header and 12 for each of the other seven sizes.
    for (const std::uint32_t headerSize : {12u, 40u, 41u, 52u, 56u, 64u, 108u, 124u}) {
        for (const DepthCase& c : depthCases()) {
            if (headerSize == 12 && (c.bitsPerPixel == 16 || c.bitsPerPixel == 32)) {
                continue; // the core header predates these depths
            }
            for (const bool topDown : {false, true}) {
                if (headerSize == 12 && topDown) {
                    continue; // the core header's height is unsigned
                }
                SCOPED_TRACE(testing::Message() << c.name << ", header " << headerSize
                                                << (topDown ? ", top-down" : ", bottom-up"));
                const Image image = decodeBmp(buildBmp(depthSpec(c, headerSize, topDown)));
                EXPECT_EQ(image.width, 3);
                EXPECT_EQ(image.height, 2);
                EXPECT_EQ(image.pixels, c.expected);
            }
        }
    }
}

struct MaskCase {
    const char* name;
    std::uint32_t headerSize;
    std::uint16_t bitsPerPixel;
    std::uint32_t compression;
    // In the order red, green, blue and, where there is a fourth, alpha.
    std::vector<std::uint32_t> masks;
    // One unpadded row; its width in pixels is the length of expected.
    std::string pixels;
    Pixels expected;
};

// Masks sit inside the header or after it, depending on its size, and the builder places them by
// the same 52-byte limit. Alpha counts when a fourth mask is there: compression 3 with 56 bytes or
// more, or compression 6 after a 40-byte header. Otherwise the pixel is opaque.
TEST(BmpDecode, bitFieldMasks) {
    // The bytes 40 8F form 0x8F40; its nibbles are alpha 8, red F, green 4 and blue 0, and each
    // widens by repetition to 88 FF 44 00. In the 10-bit case the bytes form 0x3FF80001: red 0x3FF
    // keeps FF, green 0x200 keeps 80 and blue 1 drops to 0. A channel with a zero mask reads as 0,
    // and one with 32 bits keeps its top 8, here AB.
    const std::vector<MaskCase> cases = {
        {"565 masks after a 40-byte header",
         40,
         16,
         3,
         {0xF800, 0x7E0, 0x1F},
         bytes({0x1F, 0xF8, 0xE0, 0x07}),
         {0xFFFF00FF, 0xFF00FF00}},
        {"4444 with alpha in a 108-byte header",
         108,
         16,
         3,
         {0x0F00, 0xF0, 0xF, 0xF000},
         bytes({0x40, 0x8F}),
         {0x88FF4400}},
        {"RGBA byte order, alpha in a 56-byte header",
         56,
         32,
         3,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
         bytes({0x11, 0x22, 0x33, 0x44}),
         {0x44112233}},
        {"BGRA with alpha in a 124-byte header",
         124,
         32,
         3,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         bytes({0x11, 0x22, 0x33, 0x44}),
         {0x44332211}},
        {"alpha bit-fields after a 40-byte header",
         40,
         32,
         6,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         bytes({0x11, 0x22, 0x33, 0x80}),
         {0x80332211}},
        {"52-byte header has no alpha mask",
         52,
         32,
         3,
         {0xFF0000, 0xFF00, 0xFF},
         bytes({0x11, 0x22, 0x33, 0x44}),
         {0xFF332211}},
        {"10-bit channels keep their top 8 bits",
         40,
         32,
         3,
         {0x3FF00000, 0xFFC00, 0x3FF},
         bytes({0x01, 0x00, 0xF8, 0x3F}),
         {0xFFFF8000}},
        {"zero masks give black",
         40,
         32,
         3,
         {0, 0, 0},
         bytes({0xFF, 0xFF, 0xFF, 0xFF}),
         {0xFF000000}},
        {"all-ones masks read the top byte",
         40,
         32,
         3,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
         bytes({0, 0, 0, 0xAB}),
         {0xFFABABAB}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        BmpShape shape;
        shape.headerSize = c.headerSize;
        shape.width = std::int32_t(c.expected.size());
        shape.bitsPerPixel = c.bitsPerPixel;
        shape.compression = c.compression;
        shape.masks = c.masks;
        shape.rows = {c.pixels};
        EXPECT_EQ(decodeBmp(buildBmp(shape)).pixels, c.expected);
    }
}

// Compression 1 is RLE8 with 8-bit indices, 2 is RLE4 with 4-bit ones. The RLE8 palette has 4
// entries instead of 256, so colorsUsed must say so. The data goes into rawPixels and is stored as
// given, with no row padding added.
BmpShape rleSpec(std::uint32_t compression, int width, int height, std::string data) {
    BmpShape shape;
    shape.width = width;
    shape.height = height;
    shape.compression = compression;
    shape.bitsPerPixel = compression == 1 ? 8 : 4;
    shape.palette = rampPalette(compression == 1 ? 4 : 16, 0x100F01);
    shape.colorsUsed = std::uint32_t(shape.palette.size());
    shape.rawPixels = std::move(data);
    return shape;
}

// The data runs from the bottom row up, while the expected pixels are listed from the top row
// down. The pair 2, 2 starts at column 3 of 4, so one pixel lands and the other is dropped instead
// of wrapping to the next row. Pixels the data skips come out as p[0], such as the two that the
// delta jumps over.
TEST(BmpDecode, rle8RunsEscapesAndClipping) {
    const BmpShape shape = rleSpec(1, 4, 3, bytes({3, 1,             // bottom row: 1 1 1
                                                   2, 2,             // runs past the row's end
                                                   0, 0,             // end of line
                                                   0, 3, 2, 3, 1, 0, // absolute run, padded
                                                   0, 0,             //
                                                   0, 2, 2, 0,       // delta two right
                                                   1, 3,             //
                                                   0, 1,             // end of bitmap
                                                   4, 2}));          // after the end: ignored
    const auto& p = shape.palette;
    EXPECT_EQ(decodeBmp(buildBmp(shape)).pixels, opaqueAll({p[0], p[0], p[3], p[0], //
                                                            p[2], p[3], p[1], p[0], //
                                                            p[1], p[1], p[1], p[2]}));
}

// A run alternates the two nibbles of its byte: 5, 0x12 gives 1 2 1 2 1. Absolute data is padded
// to an even number of bytes, so 3 nibbles fill two bytes and need no padding, whereas 5 nibbles
// fill three and take a fourth. The run 3, 0x6F starts at column 3 of 5, which leaves room for 6
// and F but not for the second 6.
TEST(BmpDecode, rle4RunsEscapesAndClipping) {
    const BmpShape shape =
        rleSpec(2, 5, 3, bytes({5, 0x12,                      // bottom row: 1 2 1 2 1
                                0, 0,                         //
                                0, 3,    0x34, 0x50,          // absolute, 3 nibbles
                                3, 0x6F,                      // 6 F, the last one clipped
                                0, 0,                         //
                                0, 5,    0x78, 0x9A, 0xB0, 0, // absolute, 5 nibbles, padded
                                0, 1}));
    const auto& p = shape.palette;
    EXPECT_EQ(decodeBmp(buildBmp(shape)).pixels, opaqueAll({p[7], p[8], p[9], p[10], p[11], //
                                                            p[3], p[4], p[5], p[6], p[15],  //
                                                            p[1], p[2], p[1], p[2], p[1]}));
}

// The first run fills the bottom row, then the delta moves nine rows up in a picture of two. The
// runs after it fall outside and must be dropped without an error, and the top row keeps p[0].
TEST(BmpDecode, rleMovesPastTheBottomStopQuietly) {
    const BmpShape shape = rleSpec(1, 2, 2, bytes({2, 1, 0, 2, 0, 9, 2, 3, 0, 0, 2, 2}));
    const auto& p = shape.palette;
    EXPECT_EQ(decodeBmp(buildBmp(shape)).pixels, opaqueAll({p[0], p[0], p[1], p[1]}));
}

// A 2 x 2 picture at 24 bits: each 6-byte row is padded to 8, so the file is 54 + 16 = 70 bytes
// long.
BmpShape validSpec() {
    BmpShape shape;
    shape.width = 2;
    shape.height = 2;
    shape.rows = {std::string(6, '\x40'), std::string(6, '\x80')};
    return shape;
}

// Each call starts from a new validSpec, so one case's change cannot leak into another.
template <typename Change> std::string changed(Change change) {
    BmpShape shape = validSpec();
    change(shape);
    return buildBmp(shape);
}

// The 126-byte file of a known decoder fault: a 40-byte header claiming 16,121,604 x 9 pixels.
std::string claimedHugeFile() {
    std::string file = changed([](BmpShape& s) {
        s.width = 16121604;
        s.height = 9;
        // A row left in place would be padded to the claimed width, over 48 MB. Without rows the
        // builder yields just the 54 header bytes, and filler brings the file to its 126.
        s.rows.clear();
    });
    file.resize(126, '\x77');
    return file;
}

// The file with `gap` bytes between its colour table and its pixels, `dropped` colour table
// entries left out, and the file header's offset field set to `offset` (where the pixels now
// start when no offset is given).
std::string withPixelsMoved(const BmpShape& shape, std::size_t gap, std::size_t dropped = 0,
                            std::optional<std::uint32_t> offset = {}) {
    const std::string file = buildBmp(shape);
    // The pixels come last in a built file, so their start is found by counting back from the end.
    const std::size_t pixelStart = file.size() - buildPixels(shape).size();
    // Counts 4 bytes for each entry, which fits shapes with a 40-byte or longer header but not the
    // 3-byte entries of the core header.
    const std::size_t tableEnd = pixelStart - 4 * dropped;
    std::string moved =
        file.substr(0, tableEnd) + std::string(gap, '\x5A') + file.substr(pixelStart);
    std::string field;
    appendLe(field, std::uint32_t(moved.size()), 4);
    appendLe(field, 0, 4);
    appendLe(field, offset.value_or(std::uint32_t(tableEnd + gap)), 4);
    // The 12 bytes from position 2 are the file size, four reserved bytes and the pixel offset, so
    // the size also follows the new length.
    return moved.replace(2, 12, field);
}

// Two texts are told apart: notValid for headers with impossible or unsupported values, readError
// when the file ends while headers, masks or colour table are still being read. Files that are to
// end early have their rows cleared, or the pixel bytes would stand in for the missing ones.
TEST(BmpDecode, failureTexts) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    // Some sizes are picked for arithmetic: 65536 x 65536 is 2^32 pixels, which wraps to 0 in 32
    // bits, and 16121604 x 9 pixels of 4 bytes come to 580,377,744 bytes. In the mask case 4 of 12
    // mask bytes are there; the core table at 1 bpp holds one of its two entries. The last case
    // sets the offset field to 0, so the file ends long before a table of 0xFFFFFFFF entries
    // could.
    const std::vector<Case> cases = {
        {"no BM mark", "BA" + buildBmp(validSpec()).substr(2), notValid},
        {"planes 0", changed([](BmpShape& s) { s.planes = 0; }), notValid},
        {"planes 2 in a core header", changed([](BmpShape& s) {
             s.headerSize = 12;
             s.planes = 2;
         }),
         notValid},
        {"header size 0", changed([](BmpShape& s) { s.headerSize = 0; }), notValid},
        {"header size 39", changed([](BmpShape& s) { s.headerSize = 39; }), notValid},
        {"bit count 0", changed([](BmpShape& s) { s.bitsPerPixel = 0; }), notValid},
        {"bit count 7", changed([](BmpShape& s) { s.bitsPerPixel = 7; }), notValid},
        {"RLE8 at 24 bits", changed([](BmpShape& s) { s.compression = 1; }), notValid},
        {"RLE4 at 24 bits", changed([](BmpShape& s) { s.compression = 2; }), notValid},
        {"bit-fields at 24 bits", changed([](BmpShape& s) { s.compression = 3; }), notValid},
        {"JPEG compression", changed([](BmpShape& s) { s.compression = 4; }), notValid},
        {"width 0", changed([](BmpShape& s) { s.width = 0; }), notValid},
        {"negative width", changed([](BmpShape& s) { s.width = -2; }), notValid},
        {"height 0", changed([](BmpShape& s) { s.height = 0; }), notValid},
        {"height INT_MIN", changed([](BmpShape& s) {
             s.height = INT_MIN;
             s.rows.clear();
         }),
         notValid},
        {"65536 x 65536 at 32 bits", changed([](BmpShape& s) {
             s.width = s.height = 65536;
             s.bitsPerPixel = 32;
             s.rows.clear();
         }),
         notValid},
        {"width 0x7FFFFFFF", changed([](BmpShape& s) {
             s.width = 0x7FFFFFFF;
             s.height = 1;
             s.rows.clear();
         }),
         notValid},
        {"126 bytes claiming 16121604 x 9", claimedHugeFile(), notValid},
        {"ends inside the file header", buildBmp(validSpec()).substr(0, 10), readError},
        {"ends inside the masks", changed([](BmpShape& s) {
             s.bitsPerPixel = 16;
             s.compression = 3;
             s.masks = {0xF800};
             s.rows.clear();
         }),
         readError},
        {"ends inside the colour table", changed([](BmpShape& s) {
             s.bitsPerPixel = 8;
             s.colorsUsed = 4;
             s.palette = {1, 2, 3};
             s.rows.clear();
         }),
         readError},
        {"ends inside a core colour table", changed([](BmpShape& s) {
             s.headerSize = 12;
             s.bitsPerPixel = 1;
             s.palette = {0xFFFFFF};
             s.rows.clear();
         }),
         readError},
        {"colour count 0xFFFFFFFF without a pixel offset",
         withPixelsMoved(
             [] {
                 BmpShape s = validSpec();
                 s.bitsPerPixel = 8;
                 s.colorsUsed = 0xFFFFFFFF;
                 s.palette = {1, 2};
                 return s;
             }(),
             0, 0, 0u),
         readError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.file), c.message);
    }
    EXPECT_EQ(claimedHugeFile().size(), 126u);
}

TEST(BmpDecode, nothingToDecodeGivesNullImage) {
    EXPECT_TRUE(decodeBmp("").isNull());
    // The first 14 bytes are the file header alone. One byte more and a cut file becomes an error,
    // as truncationAtEveryLength checks.
    EXPECT_TRUE(decodeBmp(buildBmp(validSpec()).substr(0, 14)).isNull());
}

// Index 2 is the first one past a two-entry table and 255 the largest an 8-bit pixel can hold.
// Both must give opaque black rather than read beyond the table.
TEST(BmpDecode, paletteIndexPastTheTableIsBlack) {
    BmpShape shape;
    shape.width = 3;
    shape.bitsPerPixel = 8;
    shape.colorsUsed = 2;
    shape.palette = {0x112233, 0x445566};
    shape.rows = {bytes({1, 255, 2})};
    EXPECT_EQ(decodeBmp(buildBmp(shape)).pixels, opaqueAll({0x445566, 0, 0}));
}

// A file with its pixels moved must decode to the same picture as the file it was made from. The
// offset field is followed when it points between the end of the headers and the end of the file,
// even into the place where a full colour table would lie; with 0, 20 or 0xFFFFFF the pixels are
// read from their usual place.
TEST(BmpDecode, pixelOffsetPlacesThePixelsWhenPlausible) {
    const BmpShape paletted = depthSpec(depthCases()[2], 40, false);
    const BmpShape direct = depthSpec(depthCases()[4], 108, true);
    // Dropping 254 of 256 entries leaves two, and colorsUsed stays 0. The offset, 14 + 40 + 8 =
    // 62, is then the one sign that the table is short. The rows use indices 0 and 1, which are
    // still there.
    BmpShape shortTable = paletted;
    shortTable.rows = {bytes({0, 1, 1}), bytes({1, 0, 0})};
    const Image shortExpected{3, 2, opaqueAll({0, 0x010101, 0x010101, 0x010101, 0, 0})};
    const BmpShape rle = rleSpec(1, 4, 1, bytes({4, 2, 0, 1}));
    struct Case {
        const char* name;
        std::string file;
        Image expected;
    };
    const std::vector<Case> cases{
        {"gap after the colour table", withPixelsMoved(paletted, 6), decodeBmp(buildBmp(paletted))},
        {"gap before direct pixels", withPixelsMoved(direct, 2), decodeBmp(buildBmp(direct))},
        {"gap before run-length data", withPixelsMoved(rle, 3), decodeBmp(buildBmp(rle))},
        {"colour table shorter than the depth allows", withPixelsMoved(shortTable, 0, 254),
         shortExpected},
        {"offset 0 keeps the pixels after the table", withPixelsMoved(paletted, 0, 0, 0u),
         decodeBmp(buildBmp(paletted))},
        {"offset inside the headers is ignored", withPixelsMoved(direct, 0, 0, 20u),
         decodeBmp(buildBmp(direct))},
        {"offset past the end is ignored", withPixelsMoved(direct, 0, 0, 0xFFFFFFu),
         decodeBmp(buildBmp(direct))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBmp(c.file), c.expected);
    }
}

TEST(BmpDecode, pixelDataCutShortReadsAsZeroBytes) {
    BmpShape shape;
    shape.width = 2;
    shape.height = 2;
    shape.topDown = true;
    shape.rows = {bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60}), bytes({0x70, 0x80, 0x90, 0xA0})};
    const std::string file = buildBmp(shape);
    // The second row stops after its first pixel and one byte of its second.
    const Image image = decodeBmp(file.substr(0, 54 + 8 + 4));
    EXPECT_EQ(image.pixels, opaqueAll({0x302010, 0x605040, 0x908070, 0x0000A0}));
}

// Where each part of a hand-made file ends, for cutting it at every length.
struct Layout {
    // End of the planes field, counted from the start of the file: 14 + 4 + 2 + 2 + 2 = 24 with
    // the core header, whose width and height take 2 bytes each, and 14 + 4 + 4 + 4 + 2 = 28 with
    // the others.
    std::size_t planesEnd;
    std::size_t headerEnd;
    std::size_t masksEnd;
    std::size_t pixelStart;
};

// Follows the layout of buildBmp and has to change with it: masks lie after a header shorter than
// 52 bytes, and colour table entries take 3 bytes in a core file, 4 elsewhere. A core file with 16
// colours gives 24, 26, 26 and 26 + 48 = 74.
Layout layoutOf(const BmpShape& shape) {
    const bool core = shape.headerSize == 12;
    const std::size_t headerEnd = 14 + shape.headerSize;
    const std::size_t masksEnd = headerEnd + (shape.headerSize < 52 ? 4 * shape.masks.size() : 0);
    return {core ? 24u : 28u, headerEnd, masksEnd,
            masksEnd + shape.palette.size() * (core ? 3 : 4)};
}

// The outcome depends on where the cut falls. Below 14 bytes it is a read error, though an empty
// file gives a null image, and so does exactly 14. From there to the end of the planes field the
// header is not valid; inside masks or colour table it is a read error again; within the pixels
// the picture equals that of the file filled up with zero bytes.
TEST(BmpDecode, truncationAtEveryLength) {
    BmpShape paletted = depthSpec(depthCases()[2], 40, false);
    // The count and the table must shrink together, and the rows then have to keep to indices 0 to
    // 3.
    paletted.colorsUsed = 4;
    paletted.palette.resize(4);
    paletted.rows = {bytes({0, 1, 2}), bytes({3, 2, 1})};
    BmpShape masked = depthSpec(depthCases()[3], 40, true);
    masked.compression = 3;
    masked.masks = {0x7C00, 0x3E0, 0x1F};
    const BmpShape core = depthSpec(depthCases()[1], 12, false);
    const BmpShape direct = depthSpec(depthCases()[4], 124, false);
    const BmpShape rle = rleSpec(1, 4, 2, bytes({3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1}));

    for (const BmpShape& shape : {paletted, masked, core, direct, rle}) {
        const std::string file = buildBmp(shape);
        const Layout layout = layoutOf(shape);
        for (std::size_t length = 0; length < file.size(); ++length) {
            SCOPED_TRACE(testing::Message() << "header " << shape.headerSize << ", "
                                            << shape.bitsPerPixel << " bpp, cut at " << length);
            const std::string cut = file.substr(0, length);
            if (length == 0 || length == 14) {
                EXPECT_TRUE(decodeBmp(cut).isNull());
            } else if (length < 14) {
                EXPECT_EQ(decodeError(cut), readError);
            } else if (length < layout.planesEnd) {
                EXPECT_EQ(decodeError(cut), notValid);
            } else if (length >= layout.headerEnd && length < layout.pixelStart) {
                EXPECT_EQ(decodeError(cut), readError);
            } else if (length >= layout.pixelStart) {
                std::string padded = cut;
                padded.resize(file.size(), '\0');
                EXPECT_EQ(decodeBmp(cut), decodeBmp(padded));
            }
        }
    }
}

// 8192 x 4096 pixels of 4 bytes are 134,217,728 bytes, exactly 128 MiB; one more row adds 32 KiB.
// INT_MAX x INT_MAX pixels take nearly 2^64 bytes, more than a signed 64-bit number holds, so the
// limit check must not be fooled by a wrapped product.
TEST(BmpDecode, sizeLimitAllowsExactly128MiB) {
    EXPECT_TRUE(fitsImageLimit(8192, 4096));
    EXPECT_FALSE(fitsImageLimit(8192, 4097));
    EXPECT_TRUE(fitsImageLimit(maxImageBytes / 4, 1));
    EXPECT_FALSE(fitsImageLimit(maxImageBytes / 4 + 1, 1));
    EXPECT_FALSE(fitsImageLimit(0, 1));
    EXPECT_FALSE(fitsImageLimit(INT_MAX, INT_MAX));

    // The shape has no rows, so the file is just 54 bytes of headers. The missing pixels read as
    // zeros, which is why the last one is opaque black.
    BmpShape shape;
    shape.width = 8192;
    shape.height = 4096;
    const Image atLimit = decodeBmp(buildBmp(shape));
    EXPECT_EQ(std::int64_t(atLimit.pixels.size()) * 4, maxImageBytes);
    EXPECT_EQ(atLimit.pixels.back(), 0xFF000000);

    shape.height = 4097;
    EXPECT_EQ(decodeError(buildBmp(shape)), notValid);
}

// The peak is a high-water mark that does not fall when memory is freed. Linux reports it in
// kilobytes.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Forged sizes fail before anything is allocated. Measured in a child process, whose peak starts
// from what it inherited rather than from what earlier tests reached.
TEST(BmpDecode, ForgedSizesFailWithoutCostingMemory) {
    BmpShape oneRowMore;
    oneRowMore.width = 8192;
    oneRowMore.height = 4097;
    // Short raw data keeps the built file small, 118 bytes here; the size is claimed by the header
    // alone.
    oneRowMore.rawPixels = std::string(64, '\0');
    BmpShape wide;
    wide.width = 16121604;
    wide.height = 9;
    wide.rawPixels = std::string(16, '\0');
    const pid_t child = fork();
    if (child == 0) {
        const long before = peakKilobytes();
        bool allRefused = true;
        for (const auto& shape : {oneRowMore, wide}) {
            try {
                decodeBmp(buildBmp(shape));
                allRefused = false;
            } catch (const Error&) {
            }
        }
        // A failed expectation in the child would not reach the parent, so the result travels as
        // the exit status. _exit also keeps the child from running the test program's own
        // shutdown. The limit is 10 MiB, while the smaller of the two pictures would need a little
        // over 128 MiB.
        _exit(allRefused && peakKilobytes() - before < 10 * 1024 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace kordemon
