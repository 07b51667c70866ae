// Feeds untrusted bytes through the picture view's path: header rule, then BMP decoding.
#include "pictures/Bmp.h"
#include "pictures/PictureValue.h"
#include "store/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Pictures claiming more fail as the product's over-limit ones do; the decoding paths are the
// same, and runs stay fast enough for millions of executions.
constexpr std::int64_t fuzzByteLimit = std::int64_t{64} << 10;

// Small pictures also go through the encoder: what we decode must survive a round trip.
constexpr std::size_t roundTripPixelLimit = 1 << 16;

void checkRoundTrip(const kordemon::Image& image) {
    if (image.isNull() || image.pixels.size() > roundTripPixelLimit) {
        return;
    }
    kordemon::Image opaque = image;
    for (auto& pixel : opaque.pixels) {
        pixel |= 0xFF000000;
    }
    opaque.hasAlpha = false;
    if (kordemon::decodeBmp(kordemon::encodeBmp(opaque, 24)) != opaque) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    try {
        const kordemon::Image image =
            kordemon::decodeBmp(kordemon::bmpBytesOf(value), fuzzByteLimit);
        if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
            std::abort();
        }
        checkRoundTrip(image);
    } catch (const kordemon::Error&) {
    }
    return 0;
}
