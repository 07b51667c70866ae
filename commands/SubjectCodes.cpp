/*
 * Turns a code into a subject and grade by counting on from the subject's first row.
 */
#include "commands/SubjectCodes.h"

#include <algorithm>

namespace kordemon {

namespace {

constexpr int firstCodeOf(Subject subject) {
    const auto row =
        std::find_if(subjectCodes.begin(), subjectCodes.end(),
                     [subject](const SubjectGrade& s) { return s.subject == subject; });
    // Rows count from 0, codes from 1.
    return static_cast<int>(row - subjectCodes.begin()) + 1;
}

} // namespace

SubjectGrade subjectGradeOf(int code) {
    constexpr int firstAlgebraCode = firstCodeOf(Subject::Algebra);
    const Subject subject = code < firstAlgebraCode ? Subject::Geometry : Subject::Algebra;
    const int firstCode = firstCodeOf(subject);
    const std::int64_t firstGrade = subjectCodes[static_cast<std::size_t>(firstCode - 1)].grade;
    // Code 0 gives geometry 0 - 1 + 7 = 6, code 9 algebra 9 - 6 + 7 = 10.
    return {subject, std::int64_t{code} - firstCode + firstGrade};
}

} // namespace kordemon
