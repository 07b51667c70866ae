/*
 * Folds UTF-8 for comparison one character at a time: a sequence is decoded to a code point,
 * mapped to its small letter and encoded again only if the mapping changed it. Word folding runs
 * on the result of case folding, so it has just the small ё to replace. Trimming is separate and
 * changes no letters.
 */
#include "store/TextFold.h"

namespace kordemon {

namespace {

// Decodes one UTF-8 sequence at text[i]; invalid bytes come back as themselves, one at a time.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    if (length == 1) {
        ++i;
        return lead;
    }
    // The mask drops the length bits of the lead byte: for Ё (D0 81), 0xD0 & 0x1F gives 0x10, and
    // the loop makes it 0x401.
    char32_t point = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        // A sequence cut off by the end of the text reads 0 here, which fails the continuation
        // test.
        const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        point = (point << 6) | (next & 0x3F);
    }
    i += length;
    return point;
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

char32_t smallLetter(char32_t point) {
    if (point >= U'A' && point <= U'Z')
        return point + 0x20;
    if (point >= U'А' && point <= U'Я')
        return point + 0x20;
    // Ё is 0x401 and ё is 0x451, so the distance here is 0x50, not 0x20.
    if (point >= 0x400 && point <= 0x40F) // Ё and the other capitals with a sign
        return point + 0x50;
    return point;
}

} // namespace

std::string foldCase(std::string_view utf8) {
    std::string folded;
    folded.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const char32_t point = nextCodePoint(utf8, i);
        const char32_t small = smallLetter(point);
        // Copying the source bytes keeps an invalid byte whole; encoding a lone 0xFF would turn it
        // into two bytes.
        if (small == point)
            folded.append(utf8.substr(start, i - start));
        else
            appendUtf8(folded, small);
    }
    return folded;
}

std::string foldWord(std::string_view utf8) {
    std::string folded = foldCase(utf8);
    static constexpr std::string_view yo = "ё";
    static constexpr std::string_view ye = "е";
    for (std::size_t at = folded.find(yo); at != std::string::npos; at = folded.find(yo, at))
        folded.replace(at, yo.size(), ye);
    return folded;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    // Without this return, substr would throw on a text that is empty or all blanks.
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

} // namespace kordemon
