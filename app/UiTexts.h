/*
 * Gives the window's code one shared set of captions, labels, menu entries and messages, nearly
 * all in Russian. As inline constants they are one object each, however many files include the
 * header, and QStringLiteral lays out their characters at compile time. Texts with %1 are
 * templates that the caller fills with arg(). The status labels are joined directly to values, so
 * their blanks and semicolons are part of the format.
 */
#pragma once

#include <QString>

// Every text the window shows, once.
namespace kordemon::ui {

inline const QString applicationTitle = QStringLiteral("Кордемон");
// This is the title TForm1 gives its window, not applicationTitle.
inline const QString formCaption = QStringLiteral("ОРБЕН");

// A pending edit that could not be kept in the trash as a draft when the window was closed; %1
// is the reason. The window stays open once, so the text is not lost unseen.
inline const QString draftNotKept =
    QStringLiteral("Черновик не сохранён: %1\nОкно осталось открытым: сохраните правку или "
                   "закройте окно ещё раз, чтобы выйти без неё.");
// The same on stderr, when the program ends where nothing can be shown.
inline const QString draftNotKeptAtEnd = QStringLiteral("Кордемон: черновик не сохранён: %1");

// Toolbar captions.
inline const QString functionsButton = QStringLiteral("Функции");
// A button's place follows from its number, not from its caption, so a longer word has to fit the
// same width.
inline const QString addButton = QStringLiteral("Добавить");
inline const QString saveButton = QStringLiteral("Сохранить");
inline const QString changeButton = QStringLiteral("Изменить");
// Like the save button, this one starts disabled; the mode commands switch both through
// setControlEnabled().
inline const QString abandonButton = QStringLiteral("Отменить");
inline const QString deleteButton = QStringLiteral("Удалить");
inline const QString exitButton = QStringLiteral("Выход");

// The text view's note under a wording too long to show whole; %1 is its length in bytes.
inline const QString textShownInPart =
    QStringLiteral("\n\n[…] Текст задачи слишком длинный (%1 байт): показано только начало, "
                   "изменить его здесь нельзя.");

// What a screen reader says for the navigator's buttons, which show only pictures.
inline const QString firstTask = QStringLiteral("Первая задача");
inline const QString priorTask = QStringLiteral("Предыдущая задача");
inline const QString nextTask = QStringLiteral("Следующая задача");
inline const QString lastTask = QStringLiteral("Последняя задача");
inline const QString refreshTasks = QStringLiteral("Обновить");

// Group boxes; "Изображение" is also the picture submenu.
inline const QString text = QStringLiteral("Текст");
// Also the name a screen reader gets for the picture view, so a change here shows in the group
// box, the menu and there.
inline const QString picture = QStringLiteral("Изображение");

// Status line.
inline const QString statusStart = QStringLiteral("Количество задач: Х Уровень задачи: У");
// Each label opens with the separator from the value before it. Count 12, level 3 and geometry of
// grade 8 give "Количество задач: 12;  Уровень задачи: 3;  Геометрия: 8 Класс".
inline const QString countLabel = QStringLiteral("Количество задач: ");
inline const QString levelLabel = QStringLiteral(";  Уровень задачи: ");
inline const QString geometryLabel = QStringLiteral(";  Геометрия: ");
inline const QString algebraLabel = QStringLiteral(";  Алгебра: ");
inline const QString gradeSuffix = QStringLiteral(" Класс");
// Appended with the clock's text on each tick, after the rest of the line has been set anew.
inline const QString timeLabel = QStringLiteral("; Время: ");

// Drop-down menu.
inline const QString sort = QStringLiteral("Сортировать");
// Menu captions are written without access keys: fillMenu() has them assigned level by level, when
// a menu first opens.
inline const QString assign = QStringLiteral("Установить");
inline const QString print = QStringLiteral("Печать");
inline const QString msPaint = QStringLiteral("MS Paint");
inline const QString subject = QStringLiteral("Предмет");
// The bare subject names are for the menu; geometryLabel and algebraLabel carry the status line's
// punctuation.
inline const QString geometry = QStringLiteral("Геометрия");
inline const QString algebra = QStringLiteral("Алгебра");
inline const QString level = QStringLiteral("Уровень");
inline const QString lesson = QStringLiteral("Урок");
// With 7 for %1 it reads "7 класс". The window's handlers cover grades 7 to 11 for geometry and 7
// to 9 for algebra.
inline const QString gradeEntry = QStringLiteral("%1 класс");
inline const QString notes = QStringLiteral("Конспект");
inline const QString reports = QStringLiteral("Отчеты");
inline const QString blanks = QStringLiteral("Бланки");
inline const QString insertFromFile = QStringLiteral("Вставить из файла");
inline const QString insertFromClipboard = QStringLiteral("Вставить из буфера");
inline const QString copyToFile = QStringLiteral("Скопировать в файл");
inline const QString copyToClipboard = QStringLiteral("Скопировать в буфер");

// The lesson menu.
inline const QString explanationLesson = QStringLiteral("Объяснение знаний (новый материал)");
inline const QString consolidationLesson =
    QStringLiteral("Закрепление знаний (совершенствование ЗУН)");
inline const QString preparatoryLesson =
    QStringLiteral("Подготовительный урок (Обобщение и систематизация)");
inline const QString controlLesson = QStringLiteral("Контрольный урок (контроль и самоконтроль)");

// The stages within a lesson, from setting its goals to summing it up.
inline const QString goalSetting = QStringLiteral("Целеполагание");
inline const QString knowledgeUpdate = QStringLiteral("Актуализация знаний");
inline const QString knowledgeUse = QStringLiteral("Применение полученных знаний");
inline const QString methodForming = QStringLiteral("Формирование способов действий");
inline const QString lessonSummary = QStringLiteral("Итог урока");

// Ways of working with a class, from a problem situation and questioning everyone to work in
// pairs, in groups and alone.
inline const QString problemSituation = QStringLiteral("Проблемная ситуация");
inline const QString frontalQuestioning = QStringLiteral("Фронтальный опрос");
inline const QString pairWork = QStringLiteral("Парная работа");
inline const QString groupWork = QStringLiteral("Групповая работа");
inline const QString individualWork = QStringLiteral("Индивидуальная работа");
// The blank at the end is part of this text and of the next one, so a comparison has to include
// it.
inline const QString individualizedWork = QStringLiteral("Индивидуализированная работа ");
inline const QString individualizedGroupWork =
    QStringLiteral("Индивидуализировано-групповая работа ");

// Further kinds of lesson beside the four above, among them excursions, homework, lectures and
// clubs.
inline const QString combinedLesson = QStringLiteral("Комбинированный урок");
inline const QString experimentalLesson = QStringLiteral("Экспериментальный урок");
inline const QString excursion = QStringLiteral("Экскурсия");
inline const QString homework = QStringLiteral("Домашняя работа");
inline const QString conference = QStringLiteral("Учебная конференция");
inline const QString lecture = QStringLiteral("Школьная лекция");
inline const QString seminars = QStringLiteral("Семинары и практикумы");
inline const QString auxiliaryLesson = QStringLiteral("Вспомогательный урок");
inline const QString elective = QStringLiteral("Факультатив");
inline const QString club = QStringLiteral("Занятие в кружке (клуб по интересам)");

} // namespace kordemon::ui
