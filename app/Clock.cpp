#include "Clock.h"

#include <QLocale>
#include <QTime>

namespace kordemon {

namespace {

struct Run {
    qsizetype start;
    qsizetype length;
};

// The 't' runs of a date-time format, skipping quoted literals ('' is a literal quote).
QList<Run> timeZoneRuns(const QString& format) {
    QList<Run> runs;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && format[i] == QLatin1Char('t')) {
            qsizetype end = i;
            while (end < format.size() && format[end] == QLatin1Char('t'))
                ++end;
            runs.append({i, end - i});
            i = end - 1;
        }
    }
    return runs;
}

} // namespace

QString withoutTimeZone(const QString& format) {
    QString result = format;
    const QList<Run> runs = timeZoneRuns(format);
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        qsizetype start = run->start;
        qsizetype length = run->length;
        if (start > 0 && result[start - 1] == QLatin1Char(' ')) {
            --start;
            ++length;
        } else if (start + length < result.size() && result[start + length] == QLatin1Char(' ')) {
            ++length;
        }
        result.remove(start, length);
    }
    return result;
}

QString SystemClock::timeText() const {
    const QLocale locale = QLocale::system();
    return locale.toString(QTime::currentTime(),
                           withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

} // namespace kordemon
