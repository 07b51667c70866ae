// Feeds untrusted bytes through the metafile reader that the picture dialog's preview uses, and
// every bitmap it finds through the BMP decoder as the drawing does.
#include "pictures/Bmp.h"
#include "pictures/Metafile.h"
#include "pictures/PictureValue.h"
#include "store/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Bitmaps claiming more fail as over-limit ones do in the product; the decoding paths are the
// same, and runs stay fast.
constexpr std::int64_t fuzzByteLimit = std::int64_t{64} << 10;

void checkShapes(const kordemon::Metafile& file) {
    for (const kordemon::MetaOp& op : file.ops) {
        const bool twoCorners = op.shape == kordemon::MetaShape::Rectangle ||
                                op.shape == kordemon::MetaShape::Ellipse ||
                                op.shape == kordemon::MetaShape::Bitmap;
        if (op.points.empty() || (twoCorners && op.points.size() != 2))
            std::abort();
        if (op.shape == kordemon::MetaShape::Bitmap) {
            try {
                kordemon::decodeBmp(op.bitmap, fuzzByteLimit);
            } catch (const kordemon::Error&) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto file = kordemon::parseMetafile(bytes)) {
        if (file->ops.size() > kordemon::maxMetafileRecords)
            std::abort();
        checkShapes(*file);
    }
    return 0;
}
