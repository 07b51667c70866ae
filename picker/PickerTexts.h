/*
 * Keeps the Russian interface strings as constants shared by the files that include them, so that
 * a wording is changed in one place. Many are templates: the caller fills %1, %2 and %3 through
 * QString::arg(), so the numbers and their meaning must stay in step with the calls. An ampersand
 * marks the next letter as the keyboard mnemonic and is not displayed by labels, buttons and
 * menus. Some strings are also working data, such as the file filters, whose patterns and
 * separators the file dialogs read.
 */
#pragma once

#include <QString>

// Every text the second window shows, once.
namespace kordemon::picker::texts {

inline const QString windowTitle = QStringLiteral("Кордемон — подборка задач");

// Captions of the four pages. PickerWindow adds the tasks page first, and its Find action relies
// on that page having index 0.
inline const QString tasksTab = QStringLiteral("Задачи");
inline const QString sheetTab = QStringLiteral("Лист");
inline const QString trashTab = QStringLiteral("Корзина");
inline const QString backupsTab = QStringLiteral("Резервные копии");

inline const QString columnId = QStringLiteral("ID");
// The level column takes its width from this heading as drawn in the table's font, so a longer
// wording widens the column by itself.
inline const QString columnLevel = QStringLiteral("Уровень");
inline const QString columnCode = QStringLiteral("Предмет и класс");
inline const QString columnText = QStringLiteral("Условие");
inline const QString columnPicture = QStringLiteral("Рисунок");
// %1 is a size in kilobytes. The picture column is made wide enough for this text with 9999 in it,
// next to the thumbnail.
inline const QString hasPicture = QStringLiteral("есть, %1 КБ");

// The mnemonics of the filter labels down to the "unused" one fall on different letters (Н, У, П,
// К, Р, М, и). A repeated letter would make Qt step between the fields instead of going straight
// to one.
inline const QString searchLabel = QStringLiteral("&Найти:");
// Teaches the query syntax by example: plain words in any form, a quoted phrase, a beginning with
// *, a minus to exclude, and OR. The quotes, *, - and OR are meant to be typed as they stand, so a
// rewording must leave them alone.
inline const QString searchHint =
    QStringLiteral("слова условия в любой форме, \"точная фраза\", начало*, -исключить, OR");
inline const QString levelLabel = QStringLiteral("&Уровень от");
inline const QString levelToLabel = QStringLiteral("до");
inline const QString subjectLabel = QStringLiteral("&Предмет:");
inline const QString gradeLabel = QStringLiteral("&Класс:");
inline const QString pictureLabel = QStringLiteral("&Рисунок:");
inline const QString tagLabel = QStringLiteral("&Метка:");
inline const QString unusedLabel = QStringLiteral("Не &использованные классом");
inline const QString unusedClassName = QStringLiteral("Класс, у которого задач не было");
// In the instrumental case, because it completes the phrase "Не использованные классом", unlike
// the nominative "любой" used for the subject and the grade.
inline const QString unusedClassHint = QStringLiteral("любым");
inline const QString unusedSinceLabel = QStringLiteral("с");
inline const QString unusedSinceName = QStringLiteral("Не использованные с этого дня");
inline const QString anySubject = QStringLiteral("любой");
inline const QString geometry = QStringLiteral("геометрия");
inline const QString algebra = QStringLiteral("алгебра");
inline const QString anyGrade = QStringLiteral("любой");
inline const QString anyPicture = QStringLiteral("неважно");
inline const QString withPicture = QStringLiteral("с рисунком");
inline const QString withoutPicture = QStringLiteral("без рисунка");
inline const QString tasksShown = QStringLiteral("Задач в списке: %1");
// Starts with a small letter because the status bar joins it to the previous text with "; ", as in
// "Задач в списке: 120; отмечено для листа: 3".
inline const QString tasksTicked = QStringLiteral("отмечено для листа: %1");

// Given to the preview as its accessible name, which a screen reader speaks and the window does
// not draw.
inline const QString previewName = QStringLiteral("Задача, как она будет напечатана");
inline const QString tableName = QStringLiteral("Список задач");
inline const QString tableScrollName = QStringLiteral("Прокрутка списка задач");
// The visible label ends with a colon; the name after it is the same phrase without one.
inline const QString usesLabel = QStringLiteral("Где задача была на листах:");
inline const QString usesName = QStringLiteral("Где задача была на листах");
inline const QString useWhen = QStringLiteral("Когда");
inline const QString useTitle = QStringLiteral("Лист");
inline const QString useClass = QStringLiteral("Класс");

inline const QString sheetTasksLabel =
    QStringLiteral("Задачи листа (порядок меняется перетаскиванием):");
// From here to the print command the mnemonics use eleven different letters (З, л, В, Ч, О, с, к,
// У, D, T, а), which is why some sit in the middle of a word. A new one should avoid them.
inline const QString titleLabel = QStringLiteral("&Заголовок:");
inline const QString classLabel = QStringLiteral("К&ласс:");
inline const QString variantsLabel = QStringLiteral("&Вариантов:");
inline const QString seedLabel = QStringLiteral("&Число для жеребьёвки:");
inline const QString answersLabel = QStringLiteral("&Ответы:");
inline const QString noAnswers = QStringLiteral("без ответов");
inline const QString answersOnKeyPage = QStringLiteral("страница ответов в конце");
inline const QString answersAfterTasks = QStringLiteral("ответ и решение после каждой задачи");
inline const QString randomLabel = QStringLiteral("Взять &случайных:");
inline const QString takeRandom = QStringLiteral("Взять из спис&ка");
inline const QString removeFromSheet = QStringLiteral("&Убрать из листа");
inline const QString savePdf = QStringLiteral("Сохранить P&DF…");
inline const QString saveOdt = QStringLiteral("Сохранить OD&T…");
inline const QString print = QStringLiteral("Печ&ать…");
inline const QString previewLabel = QStringLiteral("Так лист будет напечатан");
// Passed to the save dialog together with the extension ".pdf", which the window appends itself,
// so the pattern here and that extension must agree. The same holds for the ODT filter and ".odt".
inline const QString pdfFilter = QStringLiteral("Документ PDF (*.pdf)");
inline const QString odtFilter = QStringLiteral("Документ ODT (*.odt)");
inline const QString sheetSaved = QStringLiteral("Лист записан: %1");
// %1 is the reason of the failure. The text says first that the sheet is ready, because the use is
// recorded only after the sheet has been written or painted.
inline const QString useNotRecorded =
    QStringLiteral("Лист готов, но в коллекцию не записано, где использованы его задачи: %1");
// Shown instead of starting to save or print when the sheet holds no tasks.
inline const QString sheetEmpty =
    QStringLiteral("В листе нет задач: отметьте их в списке задач или возьмите случайные.");

inline const QString trashWhen = QStringLiteral("Когда");
inline const QString trashKind = QStringLiteral("Что");
inline const QString kindDeleted = QStringLiteral("удалённая задача");
inline const QString kindDraft = QStringLiteral("черновик");
inline const QString kindPrevious = QStringLiteral("прежняя версия");
inline const QString restore = QStringLiteral("&Восстановить");
inline const QString emptyTrash = QStringLiteral("&Очистить корзину");
// %1 is the number of rows in the trash table at the moment of asking.
inline const QString confirmEmptyTrash =
    QStringLiteral("Удалить из корзины все записи (%1)? Вернуть их будет нельзя.");
inline const QString restored = QStringLiteral("Восстановлено задач: %1");
inline const QString entryGone =
    QStringLiteral("Записи %1 в корзине уже нет: её восстановили или удалили в другой программе.");
inline const QString deletedToTrash = QStringLiteral("Задача %1 перемещена в корзину");

inline const QString backupWhen = QStringLiteral("Когда сделана");
inline const QString backupTasks = QStringLiteral("Задач");
inline const QString backupSize = QStringLiteral("Размер");
inline const QString backupFile = QStringLiteral("Файл");
inline const QString megabytes = QStringLiteral("%1 МБ");
inline const QString restoreBackup = QStringLiteral("&Вернуть эту копию");
// %1 is the date of the chosen copy. The promise that the present state is kept first is what the
// teacher agrees to, so it must match the order of work in the restore.
inline const QString confirmRestoreBackup = QStringLiteral(
    "Вернуть коллекцию к копии от %1? Нынешнее состояние сначала будет сохранено в резервную "
    "копию, так что его тоже можно будет вернуть.");
// %1 is the date of the copy returned to and %2 the file name that now holds the previous state.
// Both are filled by one arg() call, so a percent sign in the first value cannot be taken for the
// second place.
inline const QString backupRestored = QStringLiteral(
    "Коллекция возвращена к копии от %1. Нынешнее состояние сохранено в копию %2. В окне "
    "«Кордемон» нажмите «Обновить», чтобы увидеть задачи копии.");
inline const QString unreadableBackup = QStringLiteral("не читается");

// The commands of each menu also have mnemonics that differ within that menu: а, б, Д, С, ы in the
// first and О, Н, И, т, У, м in the second.
inline const QString fileMenu = QStringLiteral("&Файл");
inline const QString editMenu = QStringLiteral("&Правка");
inline const QString quit = QStringLiteral("В&ыход");
inline const QString deleteTask = QStringLiteral("&Удалить в корзину");
inline const QString undo = QStringLiteral("&Отменить");
inline const QString findAction = QStringLiteral("&Найти");
inline const QString reload = QStringLiteral("О&бновить");
// Also the answer to a second Undo in a row, since only one change is remembered.
inline const QString nothingToUndo = QStringLiteral("Отменять нечего.");

inline const QString editorTitle = QStringLiteral("Задача %1");
inline const QString tickForSheet = QStringLiteral("О&тметить для листа");
inline const QString editTask = QStringLiteral("&Изменить задачу…");
inline const QString wordingLabel = QStringLiteral("&Условие:");
inline const QString editorLevelLabel = QStringLiteral("&Уровень:");
inline const QString codeLabel = QStringLiteral("&Предмет и класс:");
inline const QString otherCode = QStringLiteral("код %1");
inline const QString answerLabel = QStringLiteral("&Ответ:");
inline const QString solutionLabel = QStringLiteral("Р&ешение:");
inline const QString tagsLabel = QStringLiteral("Мет&ки (через запятую):");
inline const QString tagChosen = QStringLiteral("Добавить &метку выбранным…");
// %1 is the number of chosen tasks, so the teacher sees how many the tag will reach before typing
// it.
inline const QString tagToAdd = QStringLiteral("Метка для выбранных задач (%1):");
// %1 is the tag without surrounding spaces and %2 the number of tasks.
inline const QString tagged = QStringLiteral("Метка «%1» добавлена задачам: %2");
inline const QString pictureFromFile = QStringLiteral("Рисунок из &файла…");
inline const QString pictureFromClipboard = QStringLiteral("Рисунок из &буфера обмена");
inline const QString removePicture = QStringLiteral("&Убрать рисунок");
inline const QString noPicture = QStringLiteral("Рисунка нет");
inline const QString pictureFilter = QStringLiteral("Рисунки (%1)");
inline const QString pictureUnreadable = QStringLiteral("Файл %1 не читается как рисунок.");
inline const QString clipboardHasNoPicture = QStringLiteral("В буфере обмена нет рисунка.");
inline const QString taskSaved = QStringLiteral("Задача %1 сохранена");
// %1 is the task number. It appears when a task still in the list can no longer be found in the
// collection as the editor is about to open.
inline const QString taskGone =
    QStringLiteral("Задачи %1 больше нет: её удалили в другой программе. Обновите список.");

inline const QString stopWork = QStringLiteral("Остановить");
// It promises that nothing was changed, so it suits only work that leaves nothing behind when it
// is stopped.
inline const QString workStopped = QStringLiteral("Остановлено: ничего не изменено.");
inline const QString sheetProgress = QStringLiteral("Лист записывается…");
// Names both stages under one progress display: first the present state is saved, then the copy is
// brought back.
inline const QString restoreProgress =
    QStringLiteral("Нынешнее состояние сохраняется, затем возвращается копия…");
inline const QString mergeProgress = QStringLiteral("Задачи добавляются…");
inline const QString addFromFile = QStringLiteral("&Добавить задачи из файла…");
inline const QString exportTicked = QStringLiteral("&Сохранить выбранные в файл…");
// Two filters in one string, parted by ";;". The extension is listed in both cases because a
// dialog may match patterns case-sensitively.
inline const QString taskFileFilter =
    QStringLiteral("Коллекции задач и таблицы старой программы (*.db *.DB);;Все файлы (*)");
// Comes first in the export dialog, where it is joined with the Moodle filter by ";;", so neither
// may contain that separator.
inline const QString collectionFilter = QStringLiteral("Коллекция задач (*.db)");
// The export compares the filter chosen in the dialog with this whole string to tell the format of
// a name without an extension. The dialog must therefore be given exactly this text.
inline const QString moodleFilter = QStringLiteral("Банк вопросов Moodle XML (*.xml)");
inline const QString moodleProgress = QStringLiteral("Банк вопросов записывается…");
// The numbers are filled in the order added, renumbered, skipped as duplicates. Changing the order
// in the sentence is possible by moving the %n marks, without touching the code.
inline const QString merged =
    QStringLiteral("Добавлено задач: %1 (под новыми номерами: %2), повторов пропущено: %3.");
inline const QString exported = QStringLiteral("Записано задач: %1 в новую коллекцию %2");
inline const QString exportedToMoodle =
    QStringLiteral("Записано задач: %1 в банк вопросов Moodle %2");
// %1 is a list of task numbers joined by commas, for example "12, 40".
inline const QString picturesLeftOut =
    QStringLiteral("Рисунки задач %1 не удаётся прочитать: эти вопросы записаны без рисунков.");
inline const QString nothingTicked =
    QStringLiteral("Не отмечено ни одной задачи: отметьте задачи в списке.");
// %1 is the file and %2 the reason. The file itself is written; the doubt concerns only its entry
// in the folder.
inline const QString uncertainFile =
    QStringLiteral("Файл %1 записан, но его запись в папке могла не дойти до диска: %2");

// Accessible name of the whole row of buttons. Each of the names below is both the tooltip and the
// spoken name of one button, because a face such as "ⁿ√" says little when read aloud. The
// palette's table refers to these strings instead of copying them, so they must stay objects that
// live as long as the program.
inline const QString paletteName = QStringLiteral("Знаки формул");
inline const QString paletteFraction = QStringLiteral("Дробь");
inline const QString paletteRoot = QStringLiteral("Квадратный корень");
inline const QString paletteNthRoot = QStringLiteral("Корень n-й степени");
inline const QString palettePower = QStringLiteral("Степень");
inline const QString paletteIndex = QStringLiteral("Нижний индекс");
inline const QString paletteSystem = QStringLiteral("Система уравнений");
inline const QString paletteAbsolute = QStringLiteral("Модуль");
inline const QString paletteAngle = QStringLiteral("Угол");
inline const QString paletteDegree = QStringLiteral("Градус");
inline const QString paletteSegment = QStringLiteral("Отрезок");
inline const QString paletteVector = QStringLiteral("Вектор");
inline const QString paletteArc = QStringLiteral("Дуга");
inline const QString palettePlusMinus = QStringLiteral("Плюс-минус");
inline const QString paletteLessOrEqual = QStringLiteral("Меньше или равно");
inline const QString paletteGreaterOrEqual = QStringLiteral("Больше или равно");
inline const QString paletteNotEqual = QStringLiteral("Не равно");
inline const QString palettePerpendicular = QStringLiteral("Перпендикулярно");
inline const QString paletteParallel = QStringLiteral("Параллельно");
inline const QString palettePi = QStringLiteral("Число пи");
inline const QString wordingPreviewName = QStringLiteral("Условие, как оно будет напечатано");

} // namespace kordemon::picker::texts
