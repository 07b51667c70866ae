#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// What choosing tasks, reading the collection and laying out a sheet tell the teacher, in the
// window and in kvexdb alike. A "%1" stands for the value named.
namespace kordemon::sheets::texts {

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

inline constexpr std::string_view geometry = "геометрия";
inline constexpr std::string_view algebra = "алгебра";
inline constexpr std::string_view gradeSuffix = " класс";

inline constexpr std::string_view noTaskChosen =
    "ни одна задача коллекции не подходит под выбор: задайте его шире";
inline constexpr std::string_view idsNotFound = "в коллекции нет задач с ID %1";
inline constexpr std::string_view badSearch = "--search: %1";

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

inline constexpr std::string_view defaultTitle = "Задачи";
// The title line of a sheet for a class: %1 is the title, %2 the class.
inline constexpr std::string_view titleWithClass = "%1 — %2";
inline constexpr std::string_view answerLabel = "Ответ: ";
inline constexpr std::string_view solutionLabel = "Решение: ";
// The key page's heading; %1 is the sheet's title.
inline constexpr std::string_view keyTitle = "Ответы: %1";
inline constexpr std::string_view keyVariant = "Вариант %1: ";
inline constexpr std::string_view noAnswer = "—";
inline constexpr std::string_view variantTitle = "Вариант %1";
inline constexpr std::string_view pupilLine =
    "Фамилия, имя ______________________________   Класс ________   Дата ____________";
// Below a wording too long to lay out whole; %1 is its length in bytes.
inline constexpr std::string_view wordingShownInPart =
    "[…] Текст задачи слишком длинный (%1 байт): на листе только его начало.";
inline constexpr std::string_view fontMissing =
    "шрифт %1 не найден (пакет fonts-dejavu-core): текст листа не был бы виден";
// Why the ODT package could not be made; %1 names the part of the package.
inline constexpr std::string_view odtXmlUnreadable = "Qt записал для ODT XML, который не читается";
inline constexpr std::string_view odtUnopened = "ODT не открывается: %1";
inline constexpr std::string_view odtPartMissing = "в ODT нет части %1";
inline constexpr std::string_view odtPartUnreadable = "часть ODT %1 не читается";
inline constexpr std::string_view odtPartNotStored = "часть ODT %1 не удаётся сохранить";
inline constexpr std::string_view odtPictureCut = "рисунок ODT %1 записан не целиком";

inline constexpr std::string_view cannotCreate = "не удаётся создать файл %1: %2";
inline constexpr std::string_view cannotWrite = "не удаётся записать файл %1: %2";
inline constexpr std::string_view outputIsCollection =
    "файл %1 — это сама коллекция; выберите для записи другой файл";
inline constexpr std::string_view unknownFormat =
    "формат листа задаётся расширением файла: .pdf или .odt, а не «%1»";

// Bringing tasks in and handing them over.
inline constexpr std::string_view sourceIsCollection =
    "%1 — это сама коллекция: задачи добавляются из другого файла";
inline constexpr std::string_view sourceUnknown =
    "%1 — не коллекция задач и не таблица старой программы: %2";
inline constexpr std::string_view oldTableUnreadable =
    "таблица старой программы %1 не читается: %2; коллекция не изменена";
inline constexpr std::string_view mergeFailed =
    "задачи не добавлены в коллекцию %1: %2; коллекция не изменена";
inline constexpr std::string_view noTaskToExport = "не выбрано ни одной задачи для передачи";

// Moodle's question bank: the categories under one of ours, each question's name and level tag.
inline constexpr std::string_view moodleCategory = "$course$/Кордемон/%1";
inline constexpr std::string_view moodleQuestionName = "Задача %1";
inline constexpr std::string_view moodleLevelTag = "уровень %1";
inline constexpr std::string_view moodleXmlUnwritable = "не удаётся составить Moodle XML";

} // namespace kordemon::sheets::texts
