/*
 * Turns the command-line options that choose tasks into one Choice. ChoiceParser::take checks each
 * value as it comes and keeps it, either in the Choice or in a member of its own.
 * ChoiceParser::finish then settles what depends on several options: subject, grade and code
 * become a list of codes, days and class a limit on earlier use. A value that does not fit throws
 * Failure.
 */
#include "tools/ChoiceOptions.h"

#include "commands/SubjectCodes.h"
#include "store/Usage.h"
#include "tools/SheetTexts.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <tuple>

namespace kordemon::kvexdb {

namespace {

int codeCount() {
    return static_cast<int>(subjectCodes.size());
}

constexpr int lowestLevel = 0;
constexpr int highestLevel = 5;
constexpr int lowestGrade = 7;
constexpr int highestGrade = 11;
constexpr int mostDays = 36'500; // a hundred years: any log a collection holds

// The whole text must be the number: "5x" leaves a character over and is refused, as are an empty
// text, a leading space or plus sign and a number too large for the type. A minus sign is read for
// signed types only.
template <typename Number> std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

[[noreturn]] void refuse(std::string_view pattern, std::string_view value) {
    throw Failure(texts::fill(pattern, {value}));
}

int parseInRange(std::string_view text, int low, int high, std::string_view message) {
    const auto value = parseNumber<int>(text);
    if (!value || *value < low || *value > high)
        refuse(message, text);
    return *value;
}

// "3" gives {3, 3} and "2-4" gives {2, 4}. "4-2" is refused, and so is "-3", whose dash leaves
// nothing for the lower end.
std::pair<int, int> parseLevels(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        const int level = parseInRange(text, lowestLevel, highestLevel, texts::badLevel);
        return {level, level};
    }
    const auto low = parseNumber<int>(text.substr(0, dash));
    const auto high = parseNumber<int>(text.substr(dash + 1));
    // Low is tested from below and high from above; low <= high then keeps both inside the range.
    if (!low || !high || *low < lowestLevel || *high > highestLevel || *low > *high)
        refuse(texts::badLevel, text);
    return {*low, *high};
}

// "3,7,3" gives 3, 7, 3: order and duplicates stay. An empty piece, as in "3,,7" or after a last
// comma, refuses the whole list.
std::vector<int> parseIds(std::string_view text) {
    std::vector<int> ids;
    while (true) {
        const std::size_t comma = text.find(',');
        const auto id = parseNumber<int>(text.substr(0, comma));
        if (!id || *id < 1)
            refuse(texts::badIds, text);
        ids.push_back(*id);
        if (comma == std::string_view::npos)
            return ids;
        text.remove_prefix(comma + 1);
    }
}

// Returns the constant from the texts, not a view of the local folded string, so either language
// gives the one spelling that finish compares with the rows.
std::string_view subjectNamed(std::string_view words) {
    const std::string folded = foldCase(words);
    if (folded == texts::geometry || folded == texts::geometryInEnglish)
        return texts::geometry;
    if (folded == texts::algebra || folded == texts::algebraInEnglish)
        return texts::algebra;
    refuse(texts::unknownSubject, words);
}

} // namespace

ChoiceParser::ChoiceParser(const backup::Moment& now)
    : m_now(now) {}

bool ChoiceParser::take(const GivenOption& option) {
    const std::string_view name = option.name;
    const std::string_view value = option.value;
    if (std::none_of(choiceOptions.begin(), choiceOptions.end(),
                     [&](const OptionRule& rule) { return rule.name == name; }))
        return false;
    if (name == "--level") {
        std::tie(m_choice.lowestLevel, m_choice.highestLevel) = parseLevels(value);
    } else if (name == "--subject") {
        m_subject = std::string(subjectNamed(value));
    } else if (name == "--grade") {
        m_grade = parseInRange(value, lowestGrade, highestGrade, texts::badGrade);
    } else if (name == "--code") {
        m_code = parseInRange(value, 1, codeCount(), texts::badCode);
    } else if (name == "--id") {
        m_choice.ids = parseIds(value);
    } else if (name == "--text") {
        m_choice.foldedText = foldCase(value);
        if (m_choice.foldedText.empty())
            throw Failure(std::string(texts::emptyText));
    } else if (name == "--search") {
        m_choice.search = std::string(value);
    } else if (name == "--tag") {
        m_choice.tag = std::string(value);
    } else if (name == "--not-used-since") {
        m_unusedDays = parseInRange(value, 0, mostDays, texts::badUnusedDays);
    } else if (name == "--class") {
        m_class = std::string(value);
    } else if (name == "--random") {
        m_choice.random = parseInRange(value, 1, std::numeric_limits<int>::max(), texts::badRandom);
    } else {
        // Only --seed is left here. A name added to choiceOptions without a branch above would be
        // read as a seed.
        const auto seed = parseNumber<std::uint64_t>(value);
        if (!seed)
            refuse(texts::badSeed, value);
        m_choice.seed = *seed;
    }
    return true;
}

Choice ChoiceParser::finish(ClassOption classOption) const {
    Choice choice = m_choice;
    if (m_class && !m_unusedDays && classOption == ClassOption::OnlyForUse)
        throw Failure(std::string(texts::classWithoutDays));
    if (m_unusedDays)
        choice.notUsedSince = NotUsedSince{usage::firstDayOf(m_now, *m_unusedDays),
                                           usage::classKey(m_class.value_or(std::string()))};
    if (!m_subject && !m_grade && !m_code)
        return choice;
    // The given options narrow together: with --grade 8 and --code 3, code 3 stays only if its row
    // is of grade 8. The dereference needs a row for every code from 1 to codeCount.
    for (int code = 1; code <= codeCount(); ++code) {
        const SubjectGradeWords row = *subjectGradeWords(code);
        if ((!m_subject || row.subject == *m_subject) && (!m_grade || row.grade == *m_grade) &&
            (!m_code || code == *m_code))
            choice.codes.push_back(code);
    }
    if (choice.codes.empty() && m_subject && m_grade)
        refuse(texts::noSuchGrade, *m_subject);
    // An empty list must not be returned from here: it would look the same as a choice made
    // without subject, grade or code.
    if (choice.codes.empty())
        throw Failure(std::string(texts::noTaskChosen));
    return choice;
}

Choice choiceOf(const CommandLine& line, ClassOption classOption, const backup::Moment& now) {
    ChoiceParser parser(now);
    for (const GivenOption& option : line.options)
        parser.take(option);
    return parser.finish(classOption);
}

} // namespace kordemon::kvexdb
