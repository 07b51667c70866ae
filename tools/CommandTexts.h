#pragma once

#include <string_view>

// What any kvexdb command tells the teacher when its work stops for want of memory or its output
// cannot be written, and when a step after its work is committed fails.
namespace kordemon::kvexdb::texts {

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
