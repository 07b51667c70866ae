#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The numbers of the picture formats (BMP and metafile headers, the picture value's header) and
// of the old Paradox table are stored little-endian, whatever the machine's own order.
namespace kordemon {

// The `width` bytes (1 to 4) at `offset` as a little-endian number. Bytes past the end read as
// zero: a caller that needs them checks the size first, a lenient header reader need not.
constexpr std::uint32_t readLe(std::string_view bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const auto at = std::size_t(i);
        if (offset < bytes.size() && at < bytes.size() - offset)
            value |= std::uint32_t(std::uint8_t(bytes[offset + at])) << (8 * i);
    }
    return value;
}

// Appends the low `width` bytes (1 to 4) of `value`, least significant first.
inline void appendLe(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

} // namespace kordemon
