/*
 * Tests how options on a command line become a choice of tasks, and how the chosen tasks are dealt
 * into variants of a sheet. Most selection tests run the whole path: the arguments are parsed into
 * a Choice, the choice is matched against a temporary collection of twenty tasks, and the
 * resulting IDs, or the refusal, are compared with a table row. Tests of use first write a usage
 * log into that collection and then ask for the tasks not used, counting back from a fixed moment
 * instead of the clock. The dealing tests pass a seed, so their draws repeat exactly. The
 * remaining tests call the parser and the smaller helpers directly.
 */
#include "sheets/Collection.h"
#include "store/Usage.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"
#include "tools/ChoiceOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace kordemon::kvexdb {
namespace {

// Calls choiceOf without a class rule or a moment, so its defaults apply; under them a class
// without a number of days is refused. The arguments are views, so their texts must live through
// the call, as the literals in the tables do.
Choice parse(std::vector<std::string_view> arguments) {
    return choiceOf(parseCommandLine({choiceOptions, {}}, arguments));
}

using kordemon::testing::TaskRow;
using kordemon::testing::TemporaryFolder;

// Twenty tasks in a collection file: levels cycle 1-5, codes cycle 1-8; every third mentions a
// triangle in some case.
class TwentyTasks {
public:
    TwentyTasks() {
        // The Russian word for triangle falls on IDs 1, 4, ... 19 in capitals, the Latin one on 3,
        // 6, ... 18, and IDs 2, 5, ... 20 have neither. Searches in another case therefore show
        // whether case is ignored.
        const char* wordings[] = {"Найдите угол ТРЕУГОЛЬНИКА.", "Решите уравнение.",
                                  "Докажите, что Triangle равнобедренный."};
        std::vector<TaskRow> rows;
        // ID 7 gets wording 6 % 3 = 0, level 6 % 5 + 1 = 2 and code 6 % 8 + 1 = 7. The expected
        // lists below follow from these cycles, so a change here changes them too.
        for (int id = 1; id <= 20; ++id)
            rows.push_back({wordings[(id - 1) % 3], (id - 1) % 5 + 1, (id - 1) % 8 + 1, {}});
        // The file is new and the rows go in by order, so the IDs the database gives out are the
        // loop's 1 to 20.
        kordemon::testing::createTaskFile(m_file, rows);
    }

    // The tasks of the choice as list and sheet take them; what they would warn of in `warned`.
    std::vector<int> matching(const Choice& choice, std::string* warned = nullptr) {
        // Opened anew for each call, so a match sees the uses recorded before it.
        Collection collection(m_file.string());
        return matchingTasks(collection, choice, [&](const std::string& text) {
            // Each warning replaces the one before; with several, the caller gets the last.
            if (warned != nullptr)
                *warned = text;
        });
    }

    // Puts the task on a sheet for the class at the moment, as a written sheet records it.
    void recordUse(int id, const char* className, const backup::Moment& at) {
        // The connection is local, so it is closed before a later call opens the file again.
        Database database(m_file.string(), Database::Access::ReadWrite);
        usage::record(database, {"Лист", className, {{id}}}, at);
    }

    // Reads through the raw connection, not the code under test. The names come as one text, so a
    // table added or dropped shows as a difference between two calls.
    std::string tables() const {
        return kordemon::testing::RawDb(m_file).scalar(
            "SELECT group_concat(name, ' ') FROM sqlite_schema WHERE type = 'table'");
    }

private:
    // Must stay declared before m_file, whose initialiser uses it. Its destructor removes the
    // database with the folder.
    TemporaryFolder m_folder;
    std::filesystem::path m_file = m_folder.path() / "Kvex.db";
};

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in its suite. The IDs are compared as a list, so their order counts.
struct SelectionCase {
    const char* name;
    std::vector<std::string_view> arguments;
    std::vector<int> ids;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, TakesTheTasksThatPassEveryPart) {
    EXPECT_EQ(TwentyTasks().matching(parse(GetParam().arguments)), GetParam().ids);
}

// Grade 8 alone takes code 2 (IDs 2, 10, 18) and code 7 (IDs 7, 15). In "everything" the word
// leaves 1, 4, 7, ... 19, levels 1-2 cut that to 1, 7 and 16, and grade 7 leaves 1, since 7 and 16
// have codes 7 and 8. ID 99 is dropped because the collection ends at 20.
INSTANTIATE_TEST_SUITE_P(
    Choice, Selection,
    ::testing::Values(
        SelectionCase{
            "nothing", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        SelectionCase{"level", {"--level", "3"}, {3, 8, 13, 18}},
        SelectionCase{"levelRange", {"--level=4-5"}, {4, 5, 9, 10, 14, 15, 19, 20}},
        SelectionCase{"subjectAndGrade", {"--subject", "Алгебра", "--grade", "8"}, {7, 15}},
        SelectionCase{"gradeOfEitherSubject", {"--grade", "8"}, {2, 7, 10, 15, 18}},
        SelectionCase{"subjectInEnglish", {"--subject", "GEOMETRY", "--grade", "11"}, {5, 13}},
        SelectionCase{"code", {"--code", "2"}, {2, 10, 18}},
        SelectionCase{"idsInTheirOrderOnceEach", {"--id", "9,3,20,3,99"}, {9, 3, 20}},
        SelectionCase{
            "russianWordsInAnyCase", {"--text", "треугольник"}, {1, 4, 7, 10, 13, 16, 19}},
        SelectionCase{"latinWordsInAnyCase", {"--text", "TRIANGLE"}, {3, 6, 9, 12, 15, 18}},
        SelectionCase{"everything", {"--text", "угол", "--level", "1-2", "--grade", "7"}, {1}},
        SelectionCase{"idsFilteredByLevel", {"--id", "5,1,6", "--level", "1"}, {1, 6}}),
    kordemon::testing::RowName());

struct RefusalCase {
    const char* name;
    std::vector<std::string_view> arguments;
    std::string message; // a part of the teacher's message
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Arguments that parse reach FAIL, so a row passes only by a Failure. Only a part of the message
// is compared, which leaves the wording around it free to change.
TEST_P(Refusal, SaysWhatIsWrongInRussian) {
    try {
        parse(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Some rows have parts that are each valid but cannot go together: algebra has only codes 6 to 8,
// so it has no grade 10, and code 1 is geometry. Such a choice is refused instead of giving an
// empty list.
INSTANTIATE_TEST_SUITE_P(
    Choice, Refusal,
    ::testing::Values(RefusalCase{"levelAboveFive", {"--level", "6"}, "уровень задаётся"},
                      RefusalCase{"levelRangeBackwards", {"--level", "4-2"}, "«4-2»"},
                      RefusalCase{"levelWord", {"--level", "три"}, "«три»"},
                      RefusalCase{"unknownSubject", {"--subject", "физика"}, "«физика»"},
                      RefusalCase{"algebraGradeTen",
                                  {"--subject", "алгебра", "--grade", "10"},
                                  "нет такого класса"},
                      RefusalCase{"gradeSix", {"--grade", "6"}, "от 7 до 11"},
                      RefusalCase{"codeNine", {"--code", "9"}, "от 1 до 8"},
                      RefusalCase{"idList", {"--id", "3,,5"}, "через запятую"},
                      RefusalCase{"idZero", {"--id", "0"}, "через запятую"},
                      RefusalCase{"randomZero", {"--random", "0"}, "больше нуля"},
                      RefusalCase{"seedNegative", {"--seed", "-1"}, "--seed"},
                      RefusalCase{"emptyText", {"--text", ""}, "--text"},
                      RefusalCase{"daysNegative", {"--not-used-since", "-1"}, "«-1»"},
                      RefusalCase{"daysWord", {"--not-used-since", "неделя"}, "число дней"},
                      RefusalCase{"classWithoutDays", {"--class", "8Б"}, "--not-used-since"},
                      RefusalCase{"subjectOutsideCode",
                                  {"--subject", "алгебра", "--code", "1"},
                                  "ни одна задача"}),
    kordemon::testing::RowName());

using namespace std::chrono_literals;
using std::chrono::December;

// The time of day is built from seconds since midnight: 23, 59, 59 gives 86399, the last second of
// the day.
backup::Moment moment(std::chrono::year_month_day day, int hour, int minute = 0, int second = 0) {
    using namespace std::chrono;
    return {day, hh_mm_ss<seconds>(hours(hour) + minutes(minute) + seconds(second))};
}

// A fixed moment keeps the day limits below the same whenever the tests run.
const backup::Moment today = moment(2026y / December / 18, 10);

// Eight tasks; six of them were on sheets: 1 today in 8Б, 2 at the first second of the seventh
// day back in 8Б, 3 at its last second before in 8Б, 4 in 7А and 5 for no class three days ago,
// 6 in "8 б" this month.
std::vector<int> unusedOfEight(std::vector<std::string_view> arguments, TwentyTasks& tasks) {
    // Limits the choice to the first eight tasks, so that the expected lists stay short; the row's
    // own options still filter within them.
    arguments.insert(arguments.begin(), {"--id", "1,2,3,4,5,6,7,8"});
    return tasks.matching(
        choiceOf(parseCommandLine({choiceOptions, {}}, arguments), ClassOption::OnlyForUse, today));
}

struct UnusedCase {
    const char* name;
    std::vector<std::string_view> arguments;
    std::vector<int> ids;
};

class NotUsedSince : public ::testing::TestWithParam<UnusedCase> {};

// Tasks 2 and 3 were used one second apart, on the two sides of a midnight. That pins the limit to
// the start of a calendar day, not to a number of hours before 10:00.
TEST_P(NotUsedSince, LeavesOutExactlyTheTasksUsedWithinTheDays) {
    TwentyTasks tasks;
    tasks.recordUse(1, "8Б", moment(2026y / December / 18, 8));
    tasks.recordUse(2, "8Б", moment(2026y / December / 11, 0));
    tasks.recordUse(3, "8Б", moment(2026y / December / 10, 23, 59, 59));
    tasks.recordUse(4, "7А", moment(2026y / December / 15, 12));
    tasks.recordUse(5, "", moment(2026y / December / 15, 12));
    tasks.recordUse(6, "8 б", moment(2026y / December / 1, 12));
    EXPECT_EQ(unusedOfEight(GetParam().arguments, tasks), GetParam().ids);
}

// Seven days back from the 18th reach the start of the 11th, so task 2 counts as used and task 3
// does not; eight days take in task 3 as well. Zero days still cover today from midnight, which
// leaves out task 1. Without a class any use counts, even task 5's for no class. With one, case
// and blanks are ignored, so " 8 б" finds the uses of tasks 1, 2, 3 and 6.
INSTANTIATE_TEST_SUITE_P(
    Choice, NotUsedSince,
    ::testing::Values(UnusedCase{"anyClassSevenDays", {"--not-used-since", "7"}, {3, 6, 7, 8}},
                      UnusedCase{"oneClassSevenDays",
                                 {"--not-used-since", "7", "--class", "8Б"},
                                 {3, 4, 5, 6, 7, 8}},
                      UnusedCase{"eightDaysTakeTheDayBefore", {"--not-used-since", "8"}, {6, 7, 8}},
                      UnusedCase{"todayOnly", {"--not-used-since", "0"}, {2, 3, 4, 5, 6, 7, 8}},
                      UnusedCase{"classInAnyCaseAndBlanks",
                                 {"--not-used-since=30", "--class", " 8 б"},
                                 {4, 5, 7, 8}},
                      UnusedCase{"aClassNeverServed",
                                 {"--not-used-since", "30", "--class", "9В"},
                                 {1, 2, 3, 4, 5, 6, 7, 8}},
                      UnusedCase{"withTheOtherOptions",
                                 {"--not-used-since", "30", "--class", "7а", "--level", "4-5"},
                                 {5}}),
    kordemon::testing::RowName());

// A collection without a usage log: no task was used, and asking makes no table.
TEST(NotUsedSinceWithoutALog, TakesEveryTaskAndLeavesTheFileAsItIs) {
    TwentyTasks tasks;
    // Must be read before the query, or a table made by asking would be in both texts.
    const std::string before = tasks.tables();
    EXPECT_EQ(unusedOfEight({"--not-used-since", "7", "--class", "8Б"}, tasks),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(tasks.tables(), before);
}

// The same parser is finished twice under different rules: the refusal must leave what it took
// intact, so that the second call can accept it. There the class sets no limit on use.
TEST(ChoiceParser, ClassAloneIsRefusedUnlessTheSheetPrintsIt) {
    ChoiceParser parser(today);
    parser.take({"--class", "8Б"});
    EXPECT_THROW(parser.finish(), Failure);
    EXPECT_FALSE(parser.finish(ClassOption::OnTheSheet).notUsedSince);
}

// The result of take tells the caller whether the option belonged to the choice, so a tool can
// handle its own options, such as a title, itself.
TEST(ChoiceParser, LeavesOtherOptionsAlone) {
    ChoiceParser parser;
    EXPECT_FALSE(parser.take({"--title", "x"}));
    EXPECT_TRUE(parser.take({"--level", "2"}));
    EXPECT_EQ(parser.finish().lowestLevel, 2);
}

// The missing IDs come in the order asked, not sorted, and 99 appears once though given twice. The
// text is empty when each ID asked for exists and also when the choice names no IDs.
TEST(MissingIds, NamesEachIdThatNoTaskHasOnce) {
    std::string warned;
    TwentyTasks().matching(parse({"--id", "3,99,21,99", "--level", "5"}), &warned);
    EXPECT_NE(warned.find("99, 21"), std::string::npos) << warned;
    EXPECT_EQ(missingIds({3, 20}, parse({"--id", "3,20"})), "");
    EXPECT_EQ(missingIds({}, parse({})), "");
}

// Hit 2 is not among the tasks given and tasks 1 and 5 are not hits, so 9 and 3 remain, in hit
// order. Once IDs are named, their order wins: 5 is still no hit, which leaves 3, 9. With neither,
// the order given stays.
TEST(InChoiceOrder, SearchHitsBestFirstAndIdsInTheirOrder) {
    Choice searched;
    searched.search = "угол";
    searched.found = {9, 2, 3};
    EXPECT_EQ(inChoiceOrder({1, 3, 5, 9}, searched), (std::vector<int>{9, 3}));
    searched.ids = {5, 3, 5, 9};
    EXPECT_EQ(inChoiceOrder({1, 3, 5, 9}, searched), (std::vector<int>{3, 9}));
    EXPECT_EQ(inChoiceOrder({1, 3, 5, 9}, Choice{}), (std::vector<int>{1, 3, 5, 9}));
}

TEST(FoldCase, MakesCapitalsSmallAndLeavesEverythingElse) {
    // Ё lies outside the run from А to Я in Unicode, and for Ъ and Я the small letter differs in
    // both UTF-8 bytes, so adding a constant to the second byte would not do.
    EXPECT_EQ(foldCase("ТРЕУГОЛЬНИК Ёж ЪЯ Abc-XYZ № 40°"), "треугольник ёж ъя abc-xyz № 40°");
    // Bytes that are not UTF-8 stay as they are, and never form a letter with the next byte.
    EXPECT_EQ(foldCase("\xC0\xFF broken \xD0\x10 \xD0"), "\xC0\xFF broken \xD0\x10 \xD0");
}

TEST(SubjectGrade, NamesEveryCodeAndNothingElse) {
    EXPECT_EQ(subjectGradeWords(1)->subject, "геометрия");
    EXPECT_EQ(subjectGradeWords(5)->grade, 11);
    EXPECT_EQ(subjectGradeWords(6)->subject, "алгебра");
    EXPECT_EQ(subjectGradeWords(8)->grade, 9);
    EXPECT_FALSE(subjectGradeWords(0));
    EXPECT_FALSE(subjectGradeWords(9));
    // This is 2^32 + 1, which would turn into the valid code 1 if it were cut to 32 bits before
    // the range check.
    EXPECT_FALSE(subjectGradeWords(4294967297));
    EXPECT_EQ(subjectAndGradeText(7), "алгебра, 8 класс");
    // A number that is no code is shown as it is, so the text is not empty.
    EXPECT_EQ(subjectAndGradeText(-3), "-3");
}

// Merges the variants into one set; when its size equals the sum of their sizes, no task is
// shared.
std::set<int> allOf(const Variants& variants) {
    std::set<int> ids;
    for (const auto& variant : variants.ids)
        ids.insert(variant.begin(), variant.end());
    return ids;
}

TEST(DealVariants, OneVariantKeepsTheChosenOrder) {
    const Variants variants = dealVariants({7, 2, 5}, Choice{}, 1, 0);
    // An assertion that stops the test here, since the next line indexes the list.
    ASSERT_EQ(variants.ids.size(), 1u);
    EXPECT_EQ(variants.ids[0], (std::vector<int>{7, 2, 5}));
    EXPECT_FALSE(variants.overlapping);
}

TEST(DealVariants, TheSameSeedGivesTheSameSheetAndAnotherSeedAnother) {
    const Choice choice = parse({"--random", "5"});
    const auto tasks = TwentyTasks().matching(choice);
    const Variants first = dealVariants(tasks, choice, 2, 42);
    EXPECT_EQ(dealVariants(tasks, choice, 2, 42).ids, first.ids);
    EXPECT_NE(dealVariants(tasks, choice, 2, 43).ids, first.ids);
    // Fixed for the seed on every platform: the draw is ours, not the library's distribution.
    EXPECT_EQ(first.ids, (std::vector<std::vector<int>>{{8, 2, 12, 14, 3}, {20, 17, 15, 1, 16}}));
}

TEST(DealVariants, VariantsShareNoTaskWhileThePoolLasts) {
    const Choice choice = parse({"--random", "6"});
    const auto tasks = TwentyTasks().matching(choice);
    // The random count is for each variant: 3 x 6 = 18 places, which 20 tasks can fill without a
    // repeat.
    const Variants variants = dealVariants(tasks, choice, 3, 7);
    ASSERT_EQ(variants.ids.size(), 3u);
    for (const auto& variant : variants.ids)
        EXPECT_EQ(variant.size(), 6u);
    EXPECT_EQ(allOf(variants).size(), 18u);
    EXPECT_FALSE(variants.overlapping);
}

TEST(DealVariants, APoolUsedUpExactlyIsNoOverlap) {
    std::vector<int> twenty(20);
    std::iota(twenty.begin(), twenty.end(), 1);
    // 4 x 5 = 20 places for 20 tasks is the limit case: one more place would force a repeat.
    const Variants variants = dealVariants(twenty, parse({"--random", "5"}), 4, 11);
    EXPECT_EQ(allOf(variants).size(), 20u);
    EXPECT_FALSE(variants.overlapping);
}

TEST(DealVariants, TooFewTasksRepeatEvenlyAndNeverTwiceInOneVariant) {
    const Choice choice = parse({"--level", "1", "--random", "3"}); // 4 tasks for 3 x 3
    const auto tasks = TwentyTasks().matching(choice);
    const Variants variants = dealVariants(tasks, choice, 3, 5);
    EXPECT_TRUE(variants.overlapping);
    // Size 21 lets an ID from 1 to 20 be the index directly.
    std::vector<int> uses(21, 0);
    for (const auto& variant : variants.ids) {
        EXPECT_EQ(std::set<int>(variant.begin(), variant.end()).size(), 3u);
        for (const int id : variant)
            ++uses[id];
    }
    // 9 = 2 + 2 + 2 + 3, so an even deal uses three tasks twice and one three times.
    for (const int id : {1, 6, 11, 16})
        EXPECT_TRUE(uses[id] == 2 || uses[id] == 3) << id; // 9 places over 4 tasks
}

TEST(DealVariants, WithoutRandomVariantsSplitThePool) {
    const auto tasks = TwentyTasks().matching(parse({"--level", "2-3"})); // 8 tasks
    // Without a count the whole pool is shared out, 8 / 2 = 4 to each; the merged set shows that
    // no task was lost.
    const Variants variants = dealVariants(tasks, Choice{}, 2, 1);
    EXPECT_EQ(variants.ids[0].size(), 4u);
    EXPECT_EQ(variants.ids[1].size(), 4u);
    EXPECT_EQ(allOf(variants), (std::set<int>{2, 3, 7, 8, 12, 13, 17, 18}));
}

// More variants than tasks: none is left empty, the tasks go round; no task at all: every
// variant is empty and nothing repeats.
TEST(DealVariants, NoVariantIsEmptyWhileThereIsATask) {
    // 3 tasks over 5 variants would round down to none each, so each variant gets one; five places
    // over three tasks must repeat.
    const Variants few = dealVariants({4, 9, 13}, Choice{}, 5, 2);
    ASSERT_EQ(few.ids.size(), 5u);
    for (const auto& variant : few.ids)
        EXPECT_EQ(variant.size(), 1u);
    EXPECT_EQ(allOf(few), (std::set<int>{4, 9, 13}));
    EXPECT_TRUE(few.overlapping);

    const Variants none = dealVariants({}, parse({"--random", "3"}), 2, 2);
    ASSERT_EQ(none.ids.size(), 2u);
    EXPECT_TRUE(none.ids[0].empty());
    EXPECT_TRUE(none.ids[1].empty());
    EXPECT_FALSE(none.overlapping);
}

// Over many seeds, each task leads a draw about as often as any other.
TEST(DealVariants, EveryTaskIsAsLikelyToBeDrawnFirst) {
    const Choice one = parse({"--random", "1"});
    // The dealt tasks are numbered 0 to 4 so that the one drawn can index its counter.
    std::array<int, 5> first{};
    for (std::uint64_t seed = 0; seed < 5000; ++seed)
        ++first[std::size_t(dealVariants({0, 1, 2, 3, 4}, one, 1, seed).ids[0][0])];
    for (const int count : first)
        EXPECT_NEAR(count, 1000, 150);
}

TEST(DealVariants, AskingForMoreThanThereAreTakesThemAll) {
    const Choice choice = parse({"--code", "8", "--random", "10"});
    const auto tasks = TwentyTasks().matching(choice);
    const Variants variants = dealVariants(tasks, choice, 1, 3);
    // Code 8 has just tasks 8 and 16, fewer than the ten asked for. They are compared as sets
    // because the draw may give either order.
    EXPECT_EQ(std::set<int>(variants.ids[0].begin(), variants.ids[0].end()),
              (std::set<int>{8, 16}));
}

} // namespace
} // namespace kordemon::kvexdb
