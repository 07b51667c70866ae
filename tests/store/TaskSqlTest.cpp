/*
 * Prepares the statement texts built by cursorSql, insertSql, updateSql, tableKindSql and
 * tableColumnsSql against a freshly created task table, then checks how parseFilter judges filter
 * texts. Both halves are table-driven: a case struct holds one row, a parameterized fixture
 * receives it, and RowName supplies the test names. The cursor statements are built from an
 * optional Condition, the same field and value pair that parseFilter yields for an accepted text.
 * Nothing here runs a statement, so a pass says that the SQL compiles and that its tables and
 * columns exist, not that it returns the right rows.
 */
#include "store/TaskSql.h"
#include "store/Database.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace kordemon;
using namespace kordemon::task;
using kordemon::testing::createTaskFile;
using kordemon::testing::TemporaryFolder;

namespace {

// Each row: a statement text the table component runs; every one must prepare against a real task
// table. What the statements do is TableTest's to check.
struct TextCase {
    const char* name;
    // A callable, so the text is built when the test body asks for it and not while the list of
    // cases is put together.
    std::function<std::string()> text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class StatementText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatementText, PreparesAgainstARealTaskTable) {
    const std::string text = GetParam().text();
    TemporaryFolder folder;
    const auto file = folder.path() / "Kvex.db";
    createTaskFile(file);
    // Preparing compiles a statement without running it, so the inserts and updates can be checked
    // on a read-only connection too.
    Database database(file.string(), Database::Access::ReadOnly);
    EXPECT_NO_THROW(database.prepare(text.c_str()));
}

const std::optional<Condition> kNone;
// Any number would do here, because the statements are compiled and never stepped.
const std::optional<Condition> kLevelIs3 = Condition{kLevel, 3};
const std::optional<Condition> kPrIs7 = Condition{kPr, 7};

// Each cursor statement except picture appears both without a condition and with one.
// InsertNothingWritten passes an empty field list, an edge case of its own: SQLite has no syntax
// for an INSERT with empty parentheses, so joining zero column names the usual way would not
// prepare.
INSTANTIATE_TEST_SUITE_P(
    TaskSql, StatementText,
    ::testing::Values(TextCase{"First", [] { return cursorSql(kNone).first; }},
                      TextCase{"Last", [] { return cursorSql(kNone).last; }},
                      TextCase{"After", [] { return cursorSql(kNone).after; }},
                      TextCase{"Before", [] { return cursorSql(kNone).before; }},
                      TextCase{"ById", [] { return cursorSql(kNone).byId; }},
                      TextCase{"Picture", [] { return cursorSql(kNone).picture; }},
                      TextCase{"Count", [] { return cursorSql(kNone).count; }},
                      TextCase{"FirstByLevel", [] { return cursorSql(kLevelIs3).first; }},
                      TextCase{"LastByLevel", [] { return cursorSql(kLevelIs3).last; }},
                      TextCase{"AfterByCode", [] { return cursorSql(kPrIs7).after; }},
                      TextCase{"BeforeByCode", [] { return cursorSql(kPrIs7).before; }},
                      TextCase{"ByIdWithAFilter", [] { return cursorSql(kPrIs7).byId; }},
                      TextCase{"CountWithAFilter", [] { return cursorSql(kLevelIs3).count; }},
                      TextCase{"InsertNothingWritten", [] { return insertSql({}); }},
                      TextCase{"InsertSome",
                               [] {
                                   return insertSql({kKvex, kPr});
                               }},
                      TextCase{"InsertAll",
                               [] {
                                   return insertSql({kKvex, kLevel, kDec, kPr});
                               }},
                      TextCase{"UpdateOne", [] { return updateSql({kLevel}); }},
                      TextCase{"UpdateAll",
                               [] {
                                   return updateSql({kKvex, kLevel, kDec, kPr});
                               }},
                      TextCase{"TableKind", [] { return tableKindSql(); }},
                      TextCase{"TableColumns", [] { return tableColumnsSql(); }}),
    kordemon::testing::RowName());

// The vectors are compared in order, so moving the key from the front fails just as adding kDec
// does. The picture has its own statement in cursorSql.
TEST(TaskSql, ARecordReadReturnsEveryFieldButThePictureWithTheKeyFirst) {
    EXPECT_EQ(recordColumns(), (std::vector<Field>{kID, kKvex, kLevel, kPr}));
}

// Each row: a filter text and what it asks for.
struct FilterCase {
    const char* name;
    std::string text;
    FilterVerdict verdict;
    // The defaults let blank and refused rows leave out field and value, which are compared for
    // accepted texts alone.
    Field field = kID;
    std::int64_t value = 0;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << c.name;
}

class FilterText : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterText, IsAcceptedOnlyAsLevelOrCodeEqualToANumber) {
    const FilterCase& c = GetParam();
    const ParsedFilter parsed = parseFilter(c.text);
    EXPECT_EQ(parsed.verdict, c.verdict);
    if (c.verdict == FilterVerdict::Accepted) {
        EXPECT_EQ(parsed.condition.field, c.field);
        EXPECT_EQ(parsed.condition.value, c.value);
    }
}

constexpr auto kAccepted = FilterVerdict::Accepted;
constexpr auto kRefused = FilterVerdict::Refused;

// The digit limit counts leading zeros: 0012345 has seven digits and gives 12345, while 12345678
// has eight and is refused. A minus sign is accepted but a plus sign is not, and blanks are
// skipped where a tab is refused. The Nul row passes an explicit length because a string built
// from the bare literal would end at the NUL and become Level=3, a valid filter.
INSTANTIATE_TEST_SUITE_P(
    TaskSql, FilterText,
    ::testing::Values(
        FilterCase{"Empty", "", FilterVerdict::Blank},
        FilterCase{"Blanks", "   ", FilterVerdict::Blank},
        FilterCase{"Level", "Level=3", kAccepted, kLevel, 3},
        FilterCase{"Code", "Pr=7", kAccepted, kPr, 7},
        FilterCase{"AnyCaseAndBlanks", "  lEVEL =  4 ", kAccepted, kLevel, 4},
        FilterCase{"Zero", "PR=0", kAccepted, kPr, 0},
        FilterCase{"Negative", "Level=-1", kAccepted, kLevel, -1},
        FilterCase{"SevenDigits", "Pr=0012345", kAccepted, kPr, 12345},
        FilterCase{"EightDigits", "Pr=12345678", kRefused},
        FilterCase{"HugeNumber", "Level=99999999999999999999", kRefused},
        FilterCase{"NoEquals", "Level 3", kRefused}, FilterCase{"NoValue", "Pr=", kRefused},
        FilterCase{"NoField", "=3", kRefused}, FilterCase{"KeyIsNotFilterable", "ID=1", kRefused},
        FilterCase{"TextIsNotFilterable", "Kvex=1", kRefused},
        FilterCase{"PictureIsNotFilterable", "Dec=1", kRefused},
        FilterCase{"UnknownField", "sqlite_master=1", kRefused},
        FilterCase{"Quoted", "Level='3'", kRefused}, FilterCase{"Plus", "Level=+3", kRefused},
        FilterCase{"Hex", "Level=0x10", kRefused}, FilterCase{"Exponent", "Level=1e3", kRefused},
        FilterCase{"Tab", "Level=\t3", kRefused}, FilterCase{"DoubleEquals", "Level==3", kRefused},
        FilterCase{"Or", "Level=3 OR 1=1", kRefused},
        FilterCase{"And", "Pr=7 AND Level=3", kRefused},
        FilterCase{"Statement", "Level=3; DROP TABLE Kvex", kRefused},
        FilterCase{"Comment", "Level=3)--", kRefused},
        FilterCase{"Nul", std::string("Level=3\0 OR 1=1", 16), kRefused}),
    kordemon::testing::RowName());

} // namespace
