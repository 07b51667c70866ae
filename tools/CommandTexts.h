#pragma once

#include "sheets/SheetsTexts.h"

#include <string_view>

// What any kvexdb command tells the teacher: a command line that does not fit the command, the
// collection it names that cannot be read, work that stops for want of memory or whose output
// cannot be written, and a step after the work is committed that fails. A "%1" stands for the
// value named.
namespace kordemon::kvexdb::texts {

using namespace kordemon::sheets::texts;

inline constexpr std::string_view noCommand = "не указана команда";
inline constexpr std::string_view unknownCommand = "неизвестная команда «%1»";
inline constexpr std::string_view unknownOption = "неизвестный параметр «%1»";
inline constexpr std::string_view repeatedOption = "параметр %1 указан дважды";
inline constexpr std::string_view optionTakesNoValue = "у параметра не бывает значения: «%1»";
inline constexpr std::string_view optionNeedsValue = "после %1 нужно значение";
// %1 is the argument's name in the usage line: ФАЙЛ, НОВЫЙ, N.
inline constexpr std::string_view operandMissing = "не хватает аргумента %1";
inline constexpr std::string_view operandExtra = "лишний аргумент «%1»";
inline constexpr std::string_view badEncoding = "--encoding ждёт cp1251 или cp866, а не «%1»";
inline constexpr std::string_view badDays = "--older-than ждёт число дней, а не «%1»";
inline constexpr std::string_view olderThanAlone = "--older-than действует только вместе с --empty";
inline constexpr std::string_view badEntryNumber =
    "записи корзины задаются номерами больше нуля, а не «%1»";
inline constexpr std::string_view badTaskId = "ID задачи — целое число больше нуля, а не «%1»";
inline constexpr std::string_view usage = "использование: kvexdb ";
inline constexpr std::string_view usageInEnglish = "usage: kvexdb ";
inline constexpr std::string_view anyCommand = "КОМАНДА ...";
inline constexpr std::string_view anyCommandInEnglish = "COMMAND ...";
inline constexpr std::string_view moreHelp = "подробнее: kvexdb --help";
inline constexpr std::string_view moreHelpInEnglish = "more: kvexdb --help";

inline constexpr std::string_view outOfMemory = "недостаточно памяти";
inline constexpr std::string_view warning = "внимание: ";
inline constexpr std::string_view outputLost = "вывод команды не записан";

// What is in place for certain when a step after it fails; the step's reason follows.
inline constexpr std::string_view collectionWrittenSummaryLost =
    "новая коллекция записана, но итог не выведен";
inline constexpr std::string_view restoredSummaryLost = "записи восстановлены, но итог не выведен";
inline constexpr std::string_view trashEmptiedSummaryLost = "корзина очищена, но итог не выведен";
inline constexpr std::string_view snapshotWrittenNameLost =
    "резервная копия записана, но её имя не выведено";
inline constexpr std::string_view sheetWrittenWarningLost =
    "лист записан, но предупреждение о нём не выведено";
inline constexpr std::string_view snapshotWrittenOldKept =
    "резервная копия записана, но удалить старые копии не удалось";

} // namespace kordemon::kvexdb::texts
