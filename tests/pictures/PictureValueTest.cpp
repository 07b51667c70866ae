/*
 * Checks how a stored picture value is read: as a bare BMP, or as one behind an 8-byte header
 * holding a count, a type and the size of what follows. The tests build such headers field by
 * field and compare where decoding starts, what problem is reported and which image comes out.
 */
#include "pictures/PictureValue.h"
#include "store/Error.h"
#include "tests/pictures/BmpBuilder.h"

#include <gtest/gtest.h>

namespace kordemon {
namespace {

using test::appendLe;

// Fields are 2, 2 and 4 bytes, low byte first. A size of -1 is stored as 0xFFFFFFFF.
std::string header(std::uint32_t count, std::uint32_t type, std::int64_t size) {
    std::string out;
    appendLe(out, count, 2);
    appendLe(out, type, 2);
    appendLe(out, std::uint32_t(size), 4);
    return out;
}

TEST(PictureValue, headerRuleDecidesWhereDecodingStarts) {
    const std::string bmp = test::buildBmp({});
    struct Case {
        const char* name;
        std::string value;
        std::size_t bmpOffset;
    };
    // The 8 bytes are skipped when the count is 1, the type is 0x0100 and the size equals the
    // length of the rest exactly. One byte off either way and the value is taken as having no
    // header, so decoding starts at byte 0.
    const std::vector<Case> cases = {
        {"matching header", header(1, 0x0100, bmp.size()) + bmp, 8},
        {"header of an empty picture", header(1, 0x0100, 0), 8},
        {"size one too small", header(1, 0x0100, bmp.size() - 1) + bmp, 0},
        {"size one too large", header(1, 0x0100, bmp.size() + 1) + bmp, 0},
        {"negative size", header(1, 0x0100, -1) + bmp, 0},
        {"count 2", header(2, 0x0100, bmp.size()) + bmp, 0},
        {"type 0x0001", header(1, 0x0001, bmp.size()) + bmp, 0},
        {"plain BMP", bmp, 0},
        {"shorter than a header", std::string("\x01\x00\x00\x01", 4), 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bmpBytesOf(c.value), std::string_view(c.value).substr(c.bmpOffset));
        EXPECT_EQ(hasGraphicHeader(c.value), c.bmpOffset == 8);
    }
}

// The window shows an empty value and any BMP it decodes, headed or not; everything else is a
// problem, named by what the bytes are.
TEST(PictureValue, problemIsWhatThePictureViewCannotShow) {
    const std::string bmp = test::buildBmp({});
    const std::string headed = header(1, 0x0100, bmp.size()) + bmp;
    // The length is given because the bytes contain zeros, which would end a plain C string.
    const std::string wmfHeader("\x01\x00\x09\x00\x00\x03\x0C\x00\x00\x00\x00\x00"
                                "\x03\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00",
                                24);
    // The smallest shape of an EMF start: record type 1, record size 88 and the signature " EMF"
    // at byte 40.
    std::string emf(88, '\0');
    emf[0] = 1;
    emf[4] = 88;
    emf.replace(40, 4, " EMF");
    struct Case {
        const char* name;
        std::string value;
        PictureProblem problem;
    };
    // A value with a BM mark that fails to decode is a damaged bitmap, headed or not. At 20 bytes
    // the cut falls 6 bytes into the info header.
    const std::vector<Case> cases = {
        {"empty", "", PictureProblem::None},
        {"plain BMP", bmp, PictureProblem::None},
        {"headed BMP", headed, PictureProblem::None},
        {"BMP cut after its file header", bmp.substr(0, 20), PictureProblem::DamagedBitmap},
        {"headed BMP cut short", header(1, 0x0100, 20) + bmp.substr(0, 20),
         PictureProblem::DamagedBitmap},
        {"WMF", wmfHeader, PictureProblem::Metafile},
        {"EMF", emf, PictureProblem::Metafile},
        {"icon", std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x68\4\0\0\x16\0\0\0", 22),
         PictureProblem::NotABitmap},
        {"text", "треугольник", PictureProblem::NotABitmap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pictureProblem(c.value), c.problem);
    }
}

TEST(PictureValue, headedValueDecodesLikeItsBmp) {
    test::BmpShape shape;
    shape.width = 2;
    shape.rows = {std::string("\x01\x02\x03\x04\x05\x06", 6)};
    const std::string bmp = test::buildBmp(shape);
    const std::string headed = withGraphicHeader(bmp);

    EXPECT_EQ(headed, header(1, 0x0100, bmp.size()) + bmp);
    EXPECT_EQ(decodePicture(headed), decodeBmp(bmp));
    EXPECT_TRUE(decodePicture(withGraphicHeader("")).isNull());
}

TEST(PictureValue, headerWithWrongSizeIsDecodedFromTheFirstByte) {
    const std::string bmp = test::buildBmp({});
    try {
        // The size is 4 too large, so the header is not recognised and its first byte, 01, stands
        // where the decoder looks for the B of the mark.
        decodePicture(header(1, 0x0100, bmp.size() + 4) + bmp);
        FAIL() << "decoded a value without the BM mark";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Bitmap image is not valid");
    }
}

} // namespace
} // namespace kordemon
