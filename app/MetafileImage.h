#pragma once

#include <QImage>

#include <string_view>

namespace kordemon {

// A Windows metafile (WMF or EMF) drawn on white for a preview, its longer side at most
// maxMetafileSide pixels. A null image when the bytes are no metafile or draw nothing. Drawing
// stops after metafileDrawingMilliseconds, so a hostile file costs a bounded time.
inline constexpr int maxMetafileSide = 1024;
inline constexpr int metafileDrawingMilliseconds = 2000;

QImage renderMetafile(std::string_view bytes);

} // namespace kordemon
