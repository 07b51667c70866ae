#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kordemon {

// What a preview of a Windows metafile (WMF or EMF) draws: outlines, fills, text and embedded
// bitmaps in the file's logical coordinates. Everything else a metafile can say (clipping,
// raster operations, paths, transforms) is left out; a preview does without it.

struct MetaPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MetaPoint&) const = default;
};

// Colours are 0x00RRGGBB.
struct MetaPen {
    bool visible = true;
    std::uint32_t rgb = 0;
    std::int32_t width = 0; // 0 draws one device pixel wide
};

struct MetaBrush {
    bool visible = true;
    std::uint32_t rgb = 0xFFFFFF;
};

enum class MetaShape { Polyline, Polygon, Rectangle, Ellipse, Text, Bitmap };

// Text alignment flags as metafiles store them.
inline constexpr std::uint32_t metaAlignRight = 2;
inline constexpr std::uint32_t metaAlignCentre = 6;
inline constexpr std::uint32_t metaAlignBottom = 8;
inline constexpr std::uint32_t metaAlignBaseline = 24;

struct MetaOp {
    MetaShape shape = MetaShape::Polyline;
    MetaPen pen;
    MetaBrush brush;
    // Polyline, polygon: its points. Rectangle, ellipse, bitmap: two opposite corners.
    // Text: its reference point.
    std::vector<MetaPoint> points;
    std::string text; // UTF-8
    std::uint32_t textRgb = 0;
    std::int32_t textHeight = 0;
    std::uint32_t textAlign = 0;
    std::string bitmap; // a BMP file image
};

struct Metafile {
    // The logical area the picture covers: origin and signed extent (a negative extent flips).
    MetaPoint origin;
    MetaPoint extent;
    std::vector<MetaOp> ops;
};

// Bounds on the work one file may cause; a file beyond them is cut off there.
inline constexpr std::size_t maxMetafileBytes = std::size_t{16} << 20;
inline constexpr std::size_t maxMetafileRecords = 200'000;
inline constexpr std::size_t maxMetafilePoints = std::size_t{1} << 14;
inline constexpr std::size_t maxMetafileBitmaps = 64;

// Reads a WMF (with or without the placeable header) or an EMF. No value when the bytes are
// neither or the file is larger than maxMetafileBytes. A record that runs past the end of the
// file ends the reading; what came before it is kept.
std::optional<Metafile> parseMetafile(std::string_view bytes);

} // namespace kordemon
