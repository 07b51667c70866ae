#pragma once

#include <QString>

namespace kordemon {

// The status line without its time: count, level, then subject and grade of the code.
QString statusWithoutTime(int taskCount, const QString& level, int code);

// What the tick appends to the text it set first.
QString statusTimePiece(const QString& time);

} // namespace kordemon
