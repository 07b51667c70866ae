/*
 * Tests the text conversions of the store: recognizing UTF-8, turning code page bytes into UTF-8,
 * choosing between the two for stored text, and shortening long text for display. The pieces lean
 * on each other, since stored text is read as Windows-1251 only when it is not valid UTF-8, and a
 * shortened text must still pass isValidUtf8.
 */
#include "store/TextCodec.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kordemon {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, AcceptsExactlyWellFormedUtf8) {
    EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid);
}

// The cp1251Word bytes are the ones the next test converts from Windows-1251, so a word in the old
// code page is shown here not to pass for UTF-8.
INSTANTIATE_TEST_SUITE_P(
    TextCodec, Utf8Validity,
    ::testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"ascii", "Level=3\r\n", true},
                      Utf8Case{"cyrillic", "Треугольник", true},
                      Utf8Case{"fourByte", "\xF0\x9F\x93\x90", true},
                      Utf8Case{"cp1251Word", "\xD2\xF0\xE5\xF3\xE3\xEE\xEB\xFC\xED\xE8\xEA", false},
                      Utf8Case{"truncated", "\xD0", false}, Utf8Case{"overlong", "\xC0\xAF", false},
                      Utf8Case{"overlongThree", "\xE0\x80\xAF", false},
                      Utf8Case{"surrogate", "\xED\xA0\x80", false},
                      Utf8Case{"beyondUnicode", "\xF4\x90\x80\x80", false},
                      Utf8Case{"strayContinuation", "a\x80z", false}),
    kordemon::testing::RowName());

TEST(TextCodec, ReadsWindows1251AndCp866Letters) {
    EXPECT_EQ(codePageToUtf8("\xD2\xF0\xE5\xF3\xE3\xEE\xEB\xFC\xED\xE8\xEA \xB8\xA8 \xB9",
                             CodePage::Windows1251),
              "Треугольник ёЁ №");
    EXPECT_EQ(
        codePageToUtf8("\x92\xE0\xA5\xE3\xA3\xAE\xAB\xEC\xAD\xA8\xAA \xF1\xF0", CodePage::Cp866),
        "Треугольник ёЁ");
}

// The degree sign tells the two branches apart: it is the pair C2 B0 in UTF-8 and the single byte
// B0 in Windows-1251. Converting the first text again would garble it.
TEST(TextCodec, StoredTextKeepsUtf8AndReadsAnythingElseAsWindows1251) {
    EXPECT_EQ(storedTextToUtf8("Угол 30\xC2\xB0"), "Угол 30°");
    EXPECT_EQ(storedTextToUtf8("\xD3\xE3\xEE\xEB 30\xB0"), "Угол 30°");
}

struct CutCase {
    const char* name;
    std::string tail; // what follows limit - 2 ASCII bytes
    std::size_t kept; // bytes of the result
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class ShownPart : public ::testing::TestWithParam<CutCase> {};

// A long wording is cut near the limit, never inside a character, and never sooner than needed.
TEST_P(ShownPart, CutsAtTheLastWholeCharacterWithinTheLimit) {
    // The filler leaves room for exactly two more bytes, so the tail alone decides where the cut
    // falls.
    const std::string text = std::string(shownTextBytesLimit - 2, 'a') + GetParam().tail;
    const std::string_view shown = shownPartOfText(text);
    EXPECT_EQ(shown.size(), GetParam().kept);
    EXPECT_EQ(shown, std::string_view(text).substr(0, GetParam().kept));
    EXPECT_TRUE(isValidUtf8(shown));
}

constexpr std::size_t limit = shownTextBytesLimit;
// For the tail "aЖ" the letter a takes the last byte but one, and the two-byte Ж would end one
// byte past the limit, so limit - 1 bytes stay. The three-byte € starts at limit - 2 and does not
// fit, so the filler alone is left.
INSTANTIATE_TEST_SUITE_P(
    TextCodec, ShownPart,
    ::testing::Values(CutCase{"withinTheLimit", "ab", limit}, CutCase{"ascii", "abc", limit},
                      CutCase{"twoByteEndsAtTheLimit", "Жz", limit},
                      CutCase{"twoByteAcrossTheLimit", "aЖ", limit - 1},
                      CutCase{"threeByteAcrossTheLimit", "€z", limit - 2},
                      CutCase{"fourByteAcrossTheLimit", "\xF0\x9F\x93\x90", limit - 2}),
    kordemon::testing::RowName());

} // namespace
} // namespace kordemon
