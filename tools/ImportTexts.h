/*
 * Wordings for two commands, kept apart by how they are put together. The outer ones are whole
 * messages, some with a %1 to be replaced by a value; those in the nested namespace are plain C
 * strings, several of them pieces that need a number or a name beside them.
 */
#pragma once

#include <string_view>

// What kvexdb convert and kvexdb import-paradox tell the teacher.
namespace kordemon::kvexdb::texts {

inline constexpr std::string_view noTaskTableInOld = "в старом файле нет таблицы Kvex";
inline constexpr std::string_view taskTableNotATable = "Kvex в старом файле — не таблица (%1)";
inline constexpr std::string_view fieldMissing = "в таблице Kvex нет поля %1";
// The %1 here is the last number that could still be given, not a count of tasks.
inline constexpr std::string_view noKeyLeft = "задачам после номера %1 не осталось номеров";
inline constexpr std::string_view convertedTasks = "Скопировано задач: ";
inline constexpr std::string_view convertedRenumbered = "Новые номера (ID) получили: ";
inline constexpr std::string_view convertedTexts = "Тексты перекодированы из Windows-1251: ";

// kvexdb import-paradox
namespace imported {

// A piece that ends in a colon and a space expects its value straight after it, so the spaces at
// the ends are part of the wording.
inline constexpr const char* tasks = "Перенесено задач: ";
inline constexpr const char* pictures = "С рисунками: ";
inline constexpr const char* pictureBytes = ", байт в рисунках: ";
inline constexpr const char* textBytes = "Байт в текстах: ";
inline constexpr const char* encoding = "Тексты прочитаны в кодировке ";
// This and the next two are alternative endings for the encoding line, each naming a different
// source of the choice; each starts with a space because it follows the encoding's name.
inline constexpr const char* byOption = " (задана --encoding)";
inline constexpr const char* byDriver = " (по языковому драйверу таблицы)";
inline constexpr const char* byDefault = " (языковой драйвер таблицы не называет кодовую страницу)";
inline constexpr const char* rebuildNeeded =
    "внимание: таблицу не закрыли как следует (она помечена для перестройки); перенесено то, "
    "что есть в её цепочке блоков";
// Pairs with countFound: with 120 in the header and 118 in the chain, the two pieces and their
// numbers read as one sentence.
inline constexpr const char* countDiffers = "внимание: в заголовке таблицы указано задач: ";
inline constexpr const char* countFound = ", в цепочке блоков найдено: ";
inline constexpr const char* renumbered = "внимание: задачи без номера или с повторным номером "
                                          "получили новые номера, таких задач: ";
inline constexpr const char* progress = "перенесено задач: ";
inline constexpr const char* of = " из ";

} // namespace imported

} // namespace kordemon::kvexdb::texts
