#include "StatusLine.h"

#include "UiTexts.h"

namespace kordemon {

namespace {

// Codes 1 to 5 are geometry grades 7 to 11, 6 to 8 algebra grades 7 to 9; any other code
// follows the same two sums.
constexpr int firstAlgebraCode = 6;

bool isGeometry(int code) {
    return code < firstAlgebraCode;
}

// In 64 bits, as a hand-edited field can hold any 32-bit code.
qint64 gradeOf(int code) {
    return isGeometry(code) ? qint64(code) + 6 : qint64(code) + 1;
}

} // namespace

QString statusWithoutTime(int taskCount, const QString& level, int code) {
    return ui::countLabel + QString::number(taskCount) + ui::levelLabel + level +
           (isGeometry(code) ? ui::geometryLabel : ui::algebraLabel) +
           QString::number(gradeOf(code)) + ui::gradeSuffix;
}

QString statusTimePiece(const QString& time) {
    return ui::timeLabel + time;
}

} // namespace kordemon
