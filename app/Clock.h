#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

namespace kordemon {

// The time of day as the status line shows it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QString timeText() const = 0;
};

// The local time in the system locale's long time format.
class SystemClock : public Clock {
public:
    QString timeText() const override;
};

// Hour, separator, minutes, separator, seconds, and the AM/PM designator where the locale uses
// one, in the locale's digits; nothing else of the locale's long format (zone, unit words).
QString localTimeText(const QLocale& locale, QTime time);

} // namespace kordemon
