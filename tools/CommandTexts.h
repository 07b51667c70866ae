#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// What any kvexdb command tells the teacher: a command line that does not fit the command, the
// collection it names that cannot be read, work that stops for want of memory or whose output
// cannot be written, and a step after the work is committed that fails. A "%1" stands for the
// value named.
namespace kordemon::kvexdb::texts {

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
inline constexpr std::string_view usage = "использование: kvexdb ";
inline constexpr std::string_view usageInEnglish = "usage: kvexdb ";
inline constexpr std::string_view anyCommand = "КОМАНДА ...";
inline constexpr std::string_view anyCommandInEnglish = "COMMAND ...";
inline constexpr std::string_view moreHelp = "подробнее: kvexdb --help";
inline constexpr std::string_view moreHelpInEnglish = "more: kvexdb --help";

inline constexpr std::string_view collectionMissing = "файл %1 не найден";
// %2 is the collection the window opens, for a bare Kvex.db given outside the data folder.
inline constexpr std::string_view collectionMissingHere =
    "файл %1 не найден в этой папке; коллекция, которую открывает окно, — %2";
inline constexpr std::string_view notACollection = "%1 — не коллекция задач: %2";
inline constexpr std::string_view noTaskTable = "в файле нет таблицы Kvex";
inline constexpr std::string_view notADatabase = "это не файл базы данных SQLite";
inline constexpr std::string_view collectionBusy =
    "коллекция %1 занята: в неё сейчас пишет другая программа; повторите команду позже";
inline constexpr std::string_view cannotOpen = "не удаётся открыть коллекцию %1: %2";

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

// The pattern with %1, %2... replaced by the values in order.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto slot = std::size_t(i + 1 < pattern.size() ? pattern[i + 1] - '1' : -1);
        if (pattern[i] == '%' && slot < values.size()) {
            text += values.begin()[slot];
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

} // namespace kordemon::kvexdb::texts
