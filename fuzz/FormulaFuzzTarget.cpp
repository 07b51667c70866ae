// Feeds untrusted bytes through the formula notation: the wording cut into text and formulas,
// each formula parsed, and the whole input parsed as one formula too.
#include "formulas/Formula.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void parseOrRefuse(std::string_view source) {
    try {
        kordemon::formula::parse(source);
    } catch (const kordemon::formula::ParseError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view wording(reinterpret_cast<const char*>(data), size);
    std::size_t kept = 0;
    for (const kordemon::formula::Piece& piece : kordemon::formula::splitWording(wording)) {
        kept += piece.text.size();
        if (piece.kind != kordemon::formula::Piece::Kind::Text)
            parseOrRefuse(piece.text);
    }
    // The pieces hold the wording less its dollars and escapes: never more.
    if (kept > size)
        std::abort();
    parseOrRefuse(wording);
    return 0;
}
