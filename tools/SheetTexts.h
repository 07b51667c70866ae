/*
 * Holds the Russian wording for choosing tasks and writing sheets, as patterns whose numbered
 * places texts::fill replaces, so a sentence may name its values in whatever order reads best.
 */
#pragma once

#include "tools/CommandTexts.h"

#include <string_view>

// What kvexdb list and kvexdb sheet tell the teacher. A "%1" stands for the value named.
namespace kordemon::kvexdb::texts {

inline constexpr std::string_view geometryInEnglish = "geometry";
inline constexpr std::string_view algebraInEnglish = "algebra";

inline constexpr std::string_view badLevel =
    "уровень задаётся числом от 0 до 5 или промежутком, например 2-4, а не «%1»";
inline constexpr std::string_view badGrade = "класс задаётся числом от 7 до 11, а не «%1»";
// Eight codes cover five geometry grades, 7 to 11, and three algebra grades, 7 to 9.
inline constexpr std::string_view badCode = "код предмета и класса — число от 1 до 8, а не «%1»";
inline constexpr std::string_view badIds = "номера задач перечисляются через запятую, например "
                                           "3,5,9, а не «%1»";
inline constexpr std::string_view badRandom = "--random ждёт число задач больше нуля, а не «%1»";
inline constexpr std::string_view badSeed = "--seed ждёт целое неотрицательное число, а не «%1»";
// The upper limit repeats mostVariants in Sheet.cpp; change the two together.
inline constexpr std::string_view badVariants = "--variants ждёт число вариантов от 1 до 100, а "
                                                "не «%1»";
inline constexpr std::string_view unknownSubject =
    "неизвестный предмет «%1»: в коллекции есть геометрия (7–11 класс) и алгебра (7–9 класс)";
inline constexpr std::string_view noSuchGrade =
    "у предмета «%1» нет такого класса: геометрия — 7–11 класс, алгебра — 7–9 класс";
inline constexpr std::string_view badUnusedDays =
    "--not-used-since ждёт число дней от 0 до 36500, а не «%1»";
inline constexpr std::string_view classWithoutDays =
    "--class здесь уточняет --not-used-since ДНЕЙ: задачи, не использованные с этим классом";
inline constexpr std::string_view emptyText = "--text ждёт слова, которые есть в условии задачи";

// Shown when --random asks for more tasks than match, for instance 10 when 7 do. runSheet leaves
// it out if variantsOverlap already applies.
inline constexpr std::string_view fewerThanAsked =
    "под выбор подходит задач: %1, на лист взяты все они";
inline constexpr std::string_view variantsOverlap =
    "под выбор подходит задач: %1, этого мало, чтобы варианты не повторяли задачи; повторы "
    "распределены между вариантами поровну";

// The three words must stay the same as those in answerWords in Sheet.cpp.
inline constexpr std::string_view badAnswers = "--answers ждёт key (страница ответов в конце), "
                                               "after (ответ и решение после каждой задачи) или "
                                               "none, а не «%1»";
// Raised while the options are read, before the collection is opened.
inline constexpr std::string_view outputMissing =
    "не указан файл листа: -o ЛИСТ.pdf или -o ЛИСТ.odt";
// %3 adds up the tasks of all variants, so a task dealt to two variants counts twice.
inline constexpr std::string_view sheetWritten = "Лист записан: %1 (вариантов: %2, задач: %3)";
// By the time this can appear the sheet has been saved, so the wording must not suggest that it
// failed.
inline constexpr std::string_view useNotRecorded =
    "лист записан, но в коллекцию не записано, где использованы его задачи: %1";
// %1 is the task's number and %2 the reason; it is a warning, and the sheet goes on.
inline constexpr std::string_view pictureUnreadable =
    "рисунок задачи %1 не удаётся прочитать (%2): задача напечатана без рисунка";

// The line is redrawn over itself from its start without being cleared, so a text that became
// shorter would leave old characters behind. Here just the count changes, and it gets longer as it
// grows.
inline constexpr std::string_view progress = "лист: задач готово %1 из %2";

inline constexpr std::string_view listHeaderId = "ID";
inline constexpr std::string_view listHeaderLevel = "Уровень";
inline constexpr std::string_view listHeaderSubject = "Предмет и класс";
inline constexpr std::string_view listHeaderText = "Условие";
inline constexpr std::string_view listHeaderAnswer = "Ответ";
inline constexpr std::string_view listHeaderTags = "Метки";
inline constexpr std::string_view listHeaderUsed = "Использована";
// The answer column's cell of a task that has an answer.
inline constexpr std::string_view listHasAnswer = "есть";

} // namespace kordemon::kvexdb::texts
