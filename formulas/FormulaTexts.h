/*
 * Holds the Russian wording for formula errors as compile-time constants; being inline, they are
 * one definition however many sources include them. Messages ending in a space or a backslash
 * break off where the offending sign or name is to follow, so that ending must stay; the others
 * read as complete.
 */
#pragma once

#include <string_view>

// Why a formula cannot be typeset, as the teacher reads it beside the formula's source.
namespace kordemon::formula::texts {

inline constexpr std::string_view unexpected = "лишний знак: ";
inline constexpr std::string_view doubleScript = "два показателя или индекса подряд";
inline constexpr std::string_view missingArgument = "после команды нет её части в {…}";
inline constexpr std::string_view expected = "не хватает знака ";
inline constexpr std::string_view scriptWithoutBase = "^ или _ не после чего-либо";
// The doubled backslash is C++ escaping: the teacher reads a single one.
inline constexpr std::string_view lonelyBackslash = "\\ в конце формулы";
inline constexpr std::string_view unknownCommand = "неизвестная команда \\";
inline constexpr std::string_view badDelimiter = "после \\left или \\right нет скобки";
inline constexpr std::string_view missingRight = "\\left без \\right";
inline constexpr std::string_view unknownEnvironment = "неизвестное окружение ";
inline constexpr std::string_view missingEnd = "не закрыто окружение ";
inline constexpr std::string_view tooDeep = "слишком глубокая вложенность";

} // namespace kordemon::formula::texts
