/*
 * Ends an error message with a full stop, judging by its last character's code.
 */
#include "app/ErrorReport.h"

namespace kordemon {

QString withFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace kordemon
