#pragma once

#include <QImage>

#include <string_view>

namespace kordemon {

// A Windows metafile (WMF or EMF) drawn on white for a preview, its longer side at most
// maxMetafileSide pixels. A null image when the bytes are no metafile or draw nothing. Drawing
// stops once metafileDrawingMilliseconds have passed, checked between shapes and between the
// bands of rows a costly outline is drawn in, so no file holds the caller much longer.
inline constexpr int maxMetafileSide = 1024;
inline constexpr int metafileDrawingMilliseconds = 2000;

QImage renderMetafile(std::string_view bytes);

} // namespace kordemon
