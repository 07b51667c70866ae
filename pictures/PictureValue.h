#pragma once

#include "pictures/Bmp.h"

#include <string>
#include <string_view>

namespace kordemon {

// A picture value (the bytes of a task's picture field) is empty, a BMP file image, a BMP file
// image behind an 8-byte graphic header, or any other bytes.

inline constexpr std::size_t graphicHeaderSize = 8;

// True when the value opens with a graphic header (count 1, type 0x0100) whose size field
// equals the number of bytes that follow it.
bool hasGraphicHeader(std::string_view value);

// The bytes to decode: after the graphic header when the value has one, else the whole value.
std::string_view bmpBytesOf(std::string_view value);

// The graphic header followed by the given BMP file image.
std::string withGraphicHeader(std::string_view bmp);

// What the picture view shows for a value: the header rule, then BMP decoding.
Image decodePicture(std::string_view value);

// Why the picture view cannot show a value: it shows exactly what decodePicture decodes (an empty
// value as no picture); metafiles only the picture dialog's preview draws.
enum class PictureProblem { None, DamagedBitmap, Metafile, NotABitmap };

PictureProblem pictureProblem(std::string_view value);

} // namespace kordemon
