#pragma once

#include "CommandTexts.h"

#include <string_view>

// What kvexdb merge and kvexdb export tell the teacher. A "%1" stands for the value named.
namespace kordemon::kvexdb::texts {

inline constexpr std::string_view merged =
    "Добавлено задач: %1 (под новыми ID: %2), повторов пропущено: %3";
inline constexpr std::string_view mergeProgress = "добавление: %1 из %2";
inline constexpr std::string_view mergedSummaryLost = "задачи добавлены, но итог не выведен";
inline constexpr std::string_view exported = "Записано задач: %1 в новую коллекцию %2";

} // namespace kordemon::kvexdb::texts
