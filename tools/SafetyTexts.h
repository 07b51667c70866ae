/*
 * Holds the Russian wording of these commands as patterns whose %s places carry no numbers, so
 * callers such as runRestore and runTrash pass the values in the order in which the sentence names
 * them.
 */
#pragma once

// What kvexdb's trash, restore, backup and check commands tell the teacher.
namespace kordemon::kvexdb::texts {

inline constexpr const char* trashIsEmpty = "Корзина пуста.";
// The columns must match the widths that list() pads to in TrashCommand.cpp: 6, 21, 10, 8, 9 and
// 20 characters, then the text. Changing a width there means moving the words here.
inline constexpr const char* trashHeading =
    "№     когда                что       ID      уровень  предмет и класс     текст";
inline constexpr const char* kindDeleted = "удалена";
inline constexpr const char* kindDraft = "черновик";
// The longest of the three kinds, nine characters, which leaves one space in its column of ten.
inline constexpr const char* kindPrevious = "до правки";
// Starts with a space because it is printed directly after the task's text.
inline constexpr const char* withPicture = " [рисунок]";
inline constexpr const char* trashEmptied = "Удалено из корзины записей: %s";

inline constexpr const char* restoredUnderOldId = "Запись %s: задача %s снова в коллекции.";
// Takes the trash entry's number, then the task's old number, then the new one; restoredBeyondKey
// takes the same three in the same order.
inline constexpr const char* restoredUnderNewId =
    "Запись %s: номер %s занят, задача вернулась под номером %s.";
inline constexpr const char* restoredBeyondKey =
    "Запись %s: номер %s вне диапазона номеров коллекции, задача вернулась под номером %s.";
inline constexpr const char* restoredNew = "Запись %s: задача вернулась под номером %s.";
// One place for the whole list, which runRestore joins with commas beforehand.
inline constexpr const char* entriesMissing = "в корзине нет записей: %s; ничего не восстановлено";
inline constexpr const char* restoreWrongTable =
    "ничего не восстановлено, программа не откроет эту таблицу: %s";
inline constexpr const char* entryNotTaken =
    "запись %s: таблица Kvex не приняла задачу такой, какой она была (её отбрасывает или меняет "
    "триггер); ничего не восстановлено, корзина не тронута";

inline constexpr const char* backupWritten = "Резервная копия: %s";
inline constexpr const char* backupOfTodayExists = "Резервная копия за сегодня уже есть: %s";
inline constexpr const char* backupFailed = "%s: резервная копия не сделана: %s";
inline constexpr const char* backupDamaged =
    "%s: копия не прошла проверку, старые копии не тронуты: %s";
inline constexpr const char* backupNotACollection =
    "%s: это не коллекция задач (пустой файл или нет таблицы Kvex), копия не сделана, старые копии "
    "не тронуты";
// The sign after the number is doubled, as in printf patterns, where a single one would begin a
// place for a value.
inline constexpr const char* backupCopying = "копирование: %s%%";
inline constexpr const char* backupChecking = "проверка копии…";
inline constexpr const char* oldBackupNotRemoved = "старая копия не удалена: %s: %s";

inline constexpr const char* checkSound = "%s: в порядке; задач: %s, в корзине: %s";
inline constexpr const char* checkUnreadable = "%s: не читается: %s";
inline constexpr const char* checkDamaged = "%s: повреждён: %s";
inline constexpr const char* checkWrongTable = "%s: программа не откроет эту таблицу: %s";
inline constexpr const char* checkWrongTrash = "%s: таблица KvexTrash не похожа на корзину";
inline constexpr const char* checkLeftoverJournal =
    "%s: рядом остался журнал прерванной записи %s; при открытии он будет применён к файлу";
inline constexpr const char* checkUnshownPicture = "%s: задача %s: окно не покажет рисунок: %s";
// Has three places, the last of them inside the repair command that the teacher is told to run.
inline constexpr const char* checkOrphanSideData =
    "%s: ответы, метки или записи о листах задач, которых нет в коллекции (ID %s); убрать их: "
    "kvexdb check --repair %s";
inline constexpr const char* checkOrphansRemoved =
    "%s: убраны ответы, метки и записи о листах задач, которых нет в коллекции (ID %s)";
// These three are fragments with no place for a value, worded to follow a colon as in
// checkUnshownPicture.
inline constexpr const char* pictureDamagedBitmap = "BMP повреждён";
inline constexpr const char* pictureMetafile = "метафайл WMF или EMF, окно показывает только BMP";
inline constexpr const char* pictureNotBitmap = "это не BMP";

} // namespace kordemon::kvexdb::texts
