#pragma once

#include <string>
#include <string_view>

// How the program folds text to compare it: the choice of tasks by their words and the tags.
namespace kordemon {

// Case-folded UTF-8 for matching: Latin and Cyrillic capitals (Ё included) become small letters;
// bytes that are no UTF-8 stay as they are.
std::string foldCase(std::string_view utf8);

// The text without the blanks (spaces, tabs, line ends) at its ends.
std::string trimmed(std::string_view text);

// What tells two words apart for the teacher: any case, and ё as е, as the search reads them.
std::string foldWord(std::string_view utf8);

} // namespace kordemon
