/*
 * Checks the small functions that make the program's texts (error messages, access keys, the
 * status line, the clock) and the rule for when a display has to be named. Most tests walk a table
 * of inputs and expected results with EXPECT, so one wrong row does not hide the rows after it,
 * and the row is printed with the failure. The tests share no state and need no form: each
 * function gets plain values.
 */
#include "app/AccessKeys.h"
#include "app/Clock.h"
#include "app/ErrorReport.h"
#include "app/StatusLine.h"
#include "desktop/Display.h"
#include "tests/app/QtPrinting.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QTime>

using namespace kordemon;

namespace {

struct FullStopCase {
    const char* message;
    const char* shown;
};

// The code of the last character decides: a stop is added when it is greater than that of '.',
// 0x2E. So '?' (0x3F) and '2' (0x32) get one, while '!' (0x21), ')' (0x29) and '-' (0x2D) do not.
// A text that already ends in a stop and an empty text stay unchanged.
TEST(ErrorReportText, AddsFullStopOnlyAfterCharactersSortingAfterIt) {
    const FullStopCase cases[] = {
        {"Table1: Dataset not in edit or insert mode",
         "Table1: Dataset not in edit or insert mode."},
        {"Field 'Level' not found", "Field 'Level' not found."},
        {"Ошибка чтения", "Ошибка чтения."},
        {"Stream read error 42", "Stream read error 42."},
        {"Continue?", "Continue?."},
        {"Already stopped.", "Already stopped."},
        {"Stop!", "Stop!"},
        {"(see above)", "(see above)"},
        {"ends in a blank ", "ends in a blank "},
        {"a dash -", "a dash -"},
        {"a quote '", "a quote '"},
        {"", ""},
        {"/tmp/Kvex.db", "/tmp/Kvex.db."},
    };
    for (const FullStopCase& c : cases)
        EXPECT_EQ(withFullStop(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
}

TEST(ErrorReportText, GuardShowsTheErrorAndStopsTheHandler) {
    struct Boxes : MessageBoxes {
        QStringList errors;
        void showError(const QString& text) override { errors.append(text); }
        void showMessage(const QString&) override {}
    } boxes;
    bool finished = false;
    guarded(boxes, [&] {
        throw std::runtime_error("Cannot open clipboard");
        finished = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(boxes.errors, QStringList{QStringLiteral("Cannot open clipboard.")});
}

struct AccessKeyCase {
    std::vector<const char*> captions;
    std::vector<const char*> texts;
};

// Keys are handed out in list order and compared without regard to case: "Open" takes O, so "own"
// falls back to w. An entry with nothing free stays unmarked: "10 класс" takes 1, which leaves "11
// класс" none. Cyrillic letters and Ü do not qualify, and an ampersand of the caption itself is
// doubled so that it shows as one.
TEST(AccessKeys, EachEntryTakesTheFirstLatinLetterOrDigitStillFree) {
    const AccessKeyCase cases[] = {
        {{"Сортировать", "Установить", "Печать", "Изображение", "MS Paint"},
         {"Сортировать", "Установить", "Печать", "Изображение", "&MS Paint"}},
        {{"1", "2", "3", "4", "5"}, {"&1", "&2", "&3", "&4", "&5"}},
        {{"7 класс", "8 класс", "9 класс", "10 класс", "11 класс"},
         {"&7 класс", "&8 класс", "&9 класс", "&10 класс", "11 класс"}},
        {{"Open", "own", "Save"}, {"&Open", "o&wn", "&Save"}},
        {{"Q&A", "qa"}, {"&Q&&A", "q&a"}},
        {{"a & b"}, {"&a && b"}},
        {{"Ёлка", "Über"}, {"Ёлка", "Ü&ber"}},
        {{}, {}},
    };
    for (const AccessKeyCase& c : cases) {
        QStringList captions;
        for (const char* caption : c.captions)
            captions.append(QString::fromUtf8(caption));
        QStringList texts;
        for (const char* text : c.texts)
            texts.append(QString::fromUtf8(text));
        EXPECT_EQ(withAccessKeys(captions), texts) << captions.join(QLatin1Char('|')).toStdString();
    }
}

struct StatusCase {
    int taskCount;
    const char* level;
    int code;
    const char* line;
};

// Codes up to 5 give Геометрия with class code + 6, codes from 6 give Алгебра with class code + 1:
// 3 becomes 9, 7 becomes 8. Negative and huge codes follow the same sums, and INT32_MAX must give
// 2147483648, so the addition needs more than 32 bits. The level is text and is copied as it
// stands, even when empty.
TEST(StatusLine, BuildsTheLineFromCountLevelAndCode) {
    const StatusCase cases[] = {
        {12, "4", 3, "Количество задач: 12;  Уровень задачи: 4;  Геометрия: 9 Класс"},
        {12, "2", 7, "Количество задач: 12;  Уровень задачи: 2;  Алгебра: 8 Класс"},
        {12, "0", 1, "Количество задач: 12;  Уровень задачи: 0;  Геометрия: 7 Класс"},
        {12, "5", 5, "Количество задач: 12;  Уровень задачи: 5;  Геометрия: 11 Класс"},
        {0, "", 0, "Количество задач: 0;  Уровень задачи: ;  Геометрия: 6 Класс"},
        {3, "-2", -1, "Количество задач: 3;  Уровень задачи: -2;  Геометрия: 5 Класс"},
        {3, "1", 6, "Количество задач: 3;  Уровень задачи: 1;  Алгебра: 7 Класс"},
        {3, "1", 8, "Количество задач: 3;  Уровень задачи: 1;  Алгебра: 9 Класс"},
        {3, "1", 9, "Количество задач: 3;  Уровень задачи: 1;  Алгебра: 10 Класс"},
        {-1, "1", 32767, "Количество задач: -1;  Уровень задачи: 1;  Алгебра: 32768 Класс"},
        {3, "1", -32768, "Количество задач: 3;  Уровень задачи: 1;  Геометрия: -32762 Класс"},
        {3, "1", 70000, "Количество задач: 3;  Уровень задачи: 1;  Алгебра: 70001 Класс"},
        {3, "1", INT32_MAX, "Количество задач: 3;  Уровень задачи: 1;  Алгебра: 2147483648 Класс"},
        {3, "1", INT32_MIN,
         "Количество задач: 3;  Уровень задачи: 1;  Геометрия: -2147483642 Класс"},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(statusWithoutTime(c.taskCount, QString::fromUtf8(c.level), c.code),
                  QString::fromUtf8(c.line))
            << c.line;
    // The time piece brings its own leading "; ", so the two parts are joined without a separator.
    EXPECT_EQ(statusWithoutTime(12, QStringLiteral("4"), 3) +
                  statusTimePiece(QStringLiteral("14:05:09")),
              QStringLiteral("Количество задач: 12;  Уровень задачи: 4;  Геометрия: 9 Класс; "
                             "Время: 14:05:09"));
}

// Hour, separator, two-digit minutes, separator, two-digit seconds, in any script's digits,
// with the locale's designator ahead or behind, one blank between.
bool hasClockShape(const QLocale& locale, QString text) {
    const QString designators[] = {locale.amText().toUpper(), locale.pmText().toUpper()};
    for (const QString& designator : designators) {
        // An empty designator would match a lone blank at either end and so hide a stray one.
        if (designator.isEmpty())
            continue;
        if (text.startsWith(designator + QLatin1Char(' ')))
            text.remove(0, designator.size() + 1);
        else if (text.endsWith(QLatin1Char(' ') + designator))
            text.chop(designator.size() + 1);
    }
    // The back reference \1 demands the same separator twice, so "15:35.36" fails. The Unicode
    // option lets \d match digits such as the Persian ones. The pattern is static because it
    // serves two times for each locale.
    static const QRegularExpression shape(QStringLiteral("^\\d{1,2}([^\\w\\s])\\d{2}\\1\\d{2}$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return shape.match(text).hasMatch();
}

TEST(TimeText, EveryLocaleGivesHourMinutesSecondsAndAtMostItsDesignator) {
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // Without this, an empty or nearly empty locale list would let the loop pass unnoticed.
    ASSERT_GT(locales.size(), 100);
    for (const QLocale& locale : locales) {
        for (const QTime time : {QTime(15, 35, 36), QTime(0, 5, 9)}) {
            const QString text = localTimeText(locale, time);
            EXPECT_TRUE(hasClockShape(locale, text))
                << locale.name().toStdString() << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("UTC")))
                << locale.name().toStdString() << ": " << text.toStdString();
        }
    }
}

struct TimeCase {
    const char* locale;
    QTime time;
    const char* text;
};

// Exact texts catch what hasClockShape lets through, such as a 24-hour clock for en_US. The rows
// cover midnight as 12 AM, a padded and an unpadded hour (de_DE, es_ES), dots, a designator ahead
// of the time, and Persian digits.
TEST(TimeText, KnownLocalesKeepTheirOwnClock) {
    const TimeCase cases[] = {
        {"ru_RU", QTime(15, 35, 36), "15:35:36"},   {"ru_RU", QTime(0, 5, 9), "00:05:09"},
        {"de_DE", QTime(9, 5, 9), "09:05:09"},      {"en_US", QTime(15, 35, 36), "3:35:36 PM"},
        {"en_US", QTime(0, 5, 9), "12:05:09 AM"},   {"es_ES", QTime(9, 5, 9), "9:05:09"},
        {"fi_FI", QTime(15, 35, 36), "15.35.36"},   {"ja_JP", QTime(15, 35, 36), "15:35:36"},
        {"ko_KR", QTime(15, 5, 9), "오후 3:05:09"}, {"zh_TW", QTime(15, 35, 36), "下午 3:35:36"},
        {"fr_CA", QTime(15, 35, 36), "15:35:36"},   {"fa_IR", QTime(15, 35, 36), "۱۵:۳۵:۳۶"},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(localTimeText(QLocale(QString::fromLatin1(c.locale)), c.time),
                  QString::fromUtf8(c.text))
            << c.locale;
}

struct DisplayCase {
    const char* platform;
    const char* display;
    const char* wayland;
    bool named;
};

// For "offscreen" and "minimal" the answer is true with both names empty. With an empty platform,
// "xcb" or "wayland", empty names give false, and one name is enough in the rows that have one.
TEST(Display, AsksForADisplayOnlyWhereTheWindowSystemNeedsOne) {
    const DisplayCase cases[] = {
        {"", "", "", false},         {"xcb", "", "", false},    {"wayland", "", "", false},
        {"", ":0", "", true},        {"xcb", ":1", "", true},   {"", "", "wayland-0", true},
        {"offscreen", "", "", true}, {"minimal", "", "", true},
    };
    for (const DisplayCase& c : cases)
        EXPECT_EQ(displayNamed(c.platform, c.display, c.wayland), c.named)
            << c.platform << "|" << c.display << "|" << c.wayland;
}

} // namespace
