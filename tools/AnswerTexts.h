#pragma once

// What kvexdb answer tells the teacher about a task's answer, solution and tags.
namespace kordemon::kvexdb::texts {

inline constexpr const char* answerLine = "Ответ: %s";
inline constexpr const char* solutionLine = "Решение: %s";
inline constexpr const char* tagsLine = "Метки: %s";
inline constexpr const char* sideNone = "нет";
inline constexpr const char* sideWrittenSummaryLost = "изменения записаны, но итог не выведен";

} // namespace kordemon::kvexdb::texts
