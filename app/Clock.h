#pragma once

#include <QString>

namespace kordemon {

// The time of day as the status line shows it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QString timeText() const = 0;
};

// The local time in the system locale's long time format, without its time zone.
class SystemClock : public Clock {
public:
    QString timeText() const override;
};

// Removes the time-zone token ('t' runs outside quotes) and the one blank that joined it to the
// rest of the format.
QString withoutTimeZone(const QString& format);

} // namespace kordemon
