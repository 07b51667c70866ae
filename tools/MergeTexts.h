/*
 * Message patterns whose numbered places are filled by position, so a translation may move %1 and
 * %2 about but must keep their meaning.
 */
#pragma once

#include "tools/CommandTexts.h"

#include <string_view>

// What kvexdb merge and kvexdb export tell the teacher. A "%1" stands for the value named.
namespace kordemon::kvexdb::texts {

// runMerge passes added, renumbered and duplicates in that order: 12, 3 and 5 give 12 tasks added,
// 3 under new IDs, 5 repeats skipped.
inline constexpr std::string_view merged =
    "Добавлено задач: %1 (под новыми ID: %2), повторов пропущено: %3";
inline constexpr std::string_view mergeProgress = "добавление: %1 из %2";
// Printed between a warning prefix and a colon with the reason, so it has no full stop and says
// first that the tasks are in place.
inline constexpr std::string_view mergedSummaryLost = "задачи добавлены, но итог не выведен";
inline constexpr std::string_view exported = "Записано задач: %1 в новую коллекцию %2";
inline constexpr std::string_view exportedToMoodle = "Записано задач: %1 в банк вопросов Moodle %2";
inline constexpr std::string_view moodleProgress = "Moodle XML: задач готово %1 из %2";
inline constexpr std::string_view moodleWrittenSummaryLost =
    "банк вопросов записан, но итог не выведен";
// %1 is the task and %2 the reason; the question itself is still written.
inline constexpr std::string_view moodlePictureUnreadable =
    "рисунок задачи %1 не удаётся прочитать (%2): вопрос записан без рисунка";
inline constexpr std::string_view badExportFormat =
    "--format ждёт collection (новая коллекция) или moodle-xml (банк вопросов Moodle), а не «%1»";
inline constexpr std::string_view exportOutputMissing =
    "не указан файл для записи: НОВЫЙ или -o НОВЫЙ";
inline constexpr std::string_view exportOutputTwice =
    "файл для записи указан дважды: и аргументом, и -o";

} // namespace kordemon::kvexdb::texts
