#include "tools/VisibleText.h"

namespace kordemon::kvexdb {

namespace {

constexpr char32_t kControlPictures = 0x2400; // U+2400 "␀" stands for U+0000, and so on
constexpr char32_t kDeletePicture = 0x2421;
constexpr unsigned char kDelete = 0x7f;
constexpr unsigned char kC1Lead = 0xc2; // U+0080 to U+009F are C2 80 to C2 9F in UTF-8

void appendUtf8(std::string& out, char32_t symbol) {
    // Every picture lies in U+0800 to U+FFFF: three bytes.
    out += static_cast<char>(0xe0 | (symbol >> 12));
    out += static_cast<char>(0x80 | ((symbol >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (symbol & 0x3f));
}

bool isC1Second(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9f;
}

} // namespace

std::string withVisibleControls(std::string_view utf8) {
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20) {
            appendUtf8(shown, kControlPictures + byte);
        } else if (byte == kDelete) {
            appendUtf8(shown, kDeletePicture);
        } else if (byte == kC1Lead && i + 1 < utf8.size() &&
                   isC1Second(static_cast<unsigned char>(utf8[i + 1]))) {
            appendUtf8(shown, kControlPictures + 0x1b);
            shown += static_cast<char>(static_cast<unsigned char>(utf8[++i]) - 0x40);
        } else {
            shown += utf8[i];
        }
    }
    return shown;
}

} // namespace kordemon::kvexdb
