#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kordemon {

// Leaves new elements default-initialised: a decoder writes every pixel, so zeroing a large
// buffer first would only add a pass over memory.
template <typename T> struct DefaultInitAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = DefaultInitAllocator<U>; };
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Pixels = std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>;

// A decoded picture: 0xAARRGGBB pixels, rows from the top down, no padding. Without hasAlpha
// every pixel's alpha is 0xFF, so the pixels can be drawn as they are.
struct Image {
    int width = 0;
    int height = 0;
    Pixels pixels;
    bool hasAlpha = false;

    bool isNull() const { return width == 0 || height == 0; }
    bool operator==(const Image&) const = default;
};

// Largest pixel buffer a picture may claim: the image allocation limit of the toolkit we draw
// with. Anything bigger is treated as a forged header, not as a picture.
inline constexpr std::int64_t maxImageBytes = std::int64_t{128} * 1024 * 1024;

// True when width x height pixels at 32 bits stay within byteLimit.
bool fitsImageLimit(std::int64_t width, std::int64_t height,
                    std::int64_t byteLimit = maxImageBytes);

// Decodes a BMP file image. Throws Error "Bitmap image is not valid" or "Stream read error".
// Pixel data cut short leaves the missing pixels as zero data; no bytes, or nothing after the
// file header, give a null Image. A lower byteLimit keeps fuzzing runs small.
Image decodeBmp(std::string_view bytes, std::int64_t byteLimit = maxImageBytes);

// Writes an uncompressed bottom-up BMP file image with a 40-byte information header.
// bitsPerPixel is 1, 4 or 8 (colour table; the image must have at most 2^bits colours), 24 or 32.
// A null image gives no bytes. Throws std::invalid_argument when the depth cannot hold the image.
std::string encodeBmp(const Image& image, int bitsPerPixel);

} // namespace kordemon
