#pragma once

#include <array>
#include <cstdint>

namespace kordemon {

enum class Subject { Geometry, Algebra };

struct SubjectGrade {
    Subject subject;
    // 64 bits: a code from a hand-edited file can be any 32-bit value and the grade follows it.
    std::int64_t grade;

    friend constexpr bool operator==(const SubjectGrade&, const SubjectGrade&) = default;
};

// The subject-and-grade codes: code 1 is the first row, code 8 the last. The menus, their
// handlers and the status line all read this one table.
inline constexpr std::array<SubjectGrade, 8> subjectCodes{{
    {Subject::Geometry, 7},
    {Subject::Geometry, 8},
    {Subject::Geometry, 9},
    {Subject::Geometry, 10},
    {Subject::Geometry, 11},
    {Subject::Algebra, 7},
    {Subject::Algebra, 8},
    {Subject::Algebra, 9},
}};

// The code of a subject and grade of the table; a pair outside it does not compile where the
// code is asked for as a constant.
consteval int subjectCode(Subject subject, int grade) {
    for (std::size_t i = 0; i < subjectCodes.size(); ++i) {
        if (subjectCodes[i] == SubjectGrade{subject, grade})
            return static_cast<int>(i) + 1;
    }
    throw "no such subject and grade";
}

// What a code stands for. A code outside the table (an empty field reads as 0, other programs
// may store anything) belongs to geometry below the first algebra code, else to algebra, and
// continues that subject's grades.
SubjectGrade subjectGradeOf(int code);

} // namespace kordemon
