#pragma once

#include "pictures/Bmp.h"

#include <QImage>

// Decoded pictures and Qt's images, both ways: what the windows draw, and what the clipboard and
// picture files give them.
namespace kordemon {

QImage toQImage(const Image& image);
QImage toQImage(Image&& image);
Image fromQImage(const QImage& image);

} // namespace kordemon
