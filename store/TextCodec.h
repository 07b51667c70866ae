#pragma once

#include <string>
#include <string_view>

// Stored wording is UTF-8; text that other programs stored in an old 8-bit Cyrillic code page is
// recognised by not being valid UTF-8 and read in that code page.
namespace kordemon {

enum class CodePage { Windows1251, Cp866 };

bool isValidUtf8(std::string_view bytes);

// Each byte of the code page as UTF-8; ASCII stays as it is.
std::string codePageToUtf8(std::string_view bytes, CodePage codePage);

// The wording as the user reads it: valid UTF-8 as it is, anything else read as Windows-1251.
std::string storedTextToUtf8(std::string_view bytes);

} // namespace kordemon
