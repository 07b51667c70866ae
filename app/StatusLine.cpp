/*
 * Joins labels and values into the two pieces of the status line.
 */
#include "app/StatusLine.h"

#include "app/UiTexts.h"
#include "commands/SubjectCodes.h"

namespace kordemon {

QString statusWithoutTime(int taskCount, const QString& level, int code) {
    // Whatever subject is not geometry gets the algebra label. The labels bring their own
    // separators.
    const SubjectGrade shown = subjectGradeOf(code);
    return ui::countLabel + QString::number(taskCount) + ui::levelLabel + level +
           (shown.subject == Subject::Geometry ? ui::geometryLabel : ui::algebraLabel) +
           QString::number(shown.grade) + ui::gradeSuffix;
}

QString statusTimePiece(const QString& time) {
    return ui::timeLabel + time;
}

} // namespace kordemon
