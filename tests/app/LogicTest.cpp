#include "AccessKeys.h"
#include "Clock.h"
#include "Display.h"
#include "ErrorReport.h"
#include "QtPrinting.h"
#include "StatusLine.h"

#include <gtest/gtest.h>

#include <QString>

using namespace kordemon;

namespace {

struct FullStopCase {
    const char* message;
    const char* shown;
};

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
    EXPECT_EQ(statusWithoutTime(12, QStringLiteral("4"), 3) +
                  statusTimePiece(QStringLiteral("14:05:09")),
              QStringLiteral("Количество задач: 12;  Уровень задачи: 4;  Геометрия: 9 Класс; "
                             "Время: 14:05:09"));
}

struct FormatCase {
    const char* format;
    const char* withoutZone;
};

TEST(TimeFormat, DropsTheTimeZoneAndTheBlankThatJoinedIt) {
    const FormatCase cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},   {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"},   {"AP h:mm:ss tttt", "AP h:mm:ss"},
        {"HH:mm:ss", "HH:mm:ss"},     {"H 'h' mm 'min' ss t", "H 'h' mm 'min' ss"},
        {"HH'''t'mm t", "HH'''t'mm"}, {"HH.mm.ss (t)", "HH.mm.ss ()"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(withoutTimeZone(QString::fromUtf8(c.format)), QString::fromUtf8(c.withoutZone))
            << c.format;
}

TEST(TimeFormat, SystemClockGivesHoursMinutesAndSecondsWithoutZone) {
    const QString text = SystemClock().timeText();
    EXPECT_GE(text.count(QLatin1Char(':')) + text.count(QLatin1Char('.')), 2) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("UTC"))) << text.toStdString();
}

struct DisplayCase {
    const char* platform;
    const char* display;
    const char* wayland;
    bool named;
};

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
