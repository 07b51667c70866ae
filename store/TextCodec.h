#pragma once

#include <cstddef>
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

// Laying out text costs time and memory in proportion to its length, and Qt's text shaping fails
// on a line of many millions of characters. A task's wording is a few pages at most: the window
// shows and kvexdb prints a longer one only from its beginning, this many bytes at most.
inline constexpr std::size_t shownTextBytesLimit = 100'000;

// The text's bytes up to shownTextBytesLimit, without a UTF-8 character cut in two.
std::string_view shownPartOfText(std::string_view text);

} // namespace kordemon
