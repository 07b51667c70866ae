/*
 * Runs TTable against real SQLite files in a temporary folder and checks opening, moving,
 * filtering, editing, saving, conflicts with other programs, read-only places and copying the Dec
 * picture to and from files. The base fixture supplies a closed table already pointed at a file
 * that does not exist yet, so a test creates the file, calls Open and then acts. Results are
 * judged twice: through the table's own state and fields, and through RawDb, a second connection
 * that shows what is stored and also plays the other program. Errors are compared by their text,
 * so message wording is part of the tested behaviour.
 */
#include "store/Table.h"
#include "store/Error.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::readFile;
using kordemon::testing::TaskRow;
using kordemon::testing::TemporaryFolder;
using kordemon::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Base of the other fixtures here. Googletest builds a new object for each test, so no filter,
// pending change or record position carries over from one test to the next.
class TableTest : public ::testing::Test {
protected:
    // Names the file without opening it: tests still have to create it, and some need the table
    // closed.
    void SetUp() override { m_table.setTableName(m_file.string()); }
    // Runs in whatever state the test left behind, which may be closed or with an edit or insert
    // still pending.
    void TearDown() override { m_table.Close(); }

    // Three tasks with levels 1, 3, 3 and codes 1, 7, (empty).
    void createThreeTasks() {
        // Tests rely on these rows getting the IDs 1, 2 and 3 in this order: raw SQL addresses
        // them by ID, and the next insert is expected to get 4. A {} is stored as an empty field,
        // which the filter and default value tests depend on.
        createTaskFile(m_file, {{"first", 1, 1, {}}, {"second", 3, 7, {}}, {"third", 3, {}, {}}});
    }

    // Fixes the caught type to the store's Error. The text is empty when the work succeeds, which
    // is why cases that expect success compare with "".
    template <class Work> static std::string errorOf(Work&& work) {
        return kordemon::testing::errorOf<Error>(work);
    }

    // Collects the texts in view by moving the table's own cursor, so afterwards the last record
    // in view is current and Eof is set. Callers that need their position must not use it.
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> texts;
        // The loop below stores a text before it looks at Eof, so an empty view would otherwise
        // yield one empty text instead of none.
        if (m_table.IsEmpty())
            return texts;
        m_table.First();
        while (true) {
            texts.push_back(m_table.Kvex().AsString());
            m_table.Next();
            // Reaching the last record with Next does not set Eof; the Next after it does. With
            // three tasks the third Next finds no further record, and by then all three texts are
            // stored. If Eof were set on arrival, "third" would be lost.
            if (m_table.Eof())
                break;
        }
        return texts;
    }

    // The order of these members matters: the folder path is taken from m_temporary, the file path
    // from the folder, and m_table comes last so that it is destroyed before the folder object.
    TemporaryFolder m_temporary;
    const fs::path m_folder = m_temporary.path();
    // A TTable that was given no name looks for this same name in the working directory, so
    // renaming the file breaks the first test.
    const fs::path m_file = m_folder / "Kvex.db";
    TTable m_table;
};

// Covers a table whose name was never set: Open has to turn the bare name into a full path and
// keep using that path.
TEST_F(TableTest, OpensBareNameAgainstWorkingDirectoryWithFirstRecordCurrent) {
    createThreeTasks();
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is saved first and put back at the
    // end.
    fs::current_path(m_folder);
    TTable table;
    table.Open();
    // From here on a relative name would point into the root folder. The reads and the Next below
    // work only if the table no longer depends on the working directory.
    fs::current_path("/");
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.FilePath(), m_file.string());
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(table.Kvex().AsString(), "first");
    EXPECT_TRUE(table.BOF());
    EXPECT_FALSE(table.Eof());
    EXPECT_TRUE(table.CanModify());
    table.Next();
    EXPECT_EQ(table.Kvex().AsString(), "second") << "a later change of folder leaves it working";
    // A failed EXPECT does not end the test, so the old folder is restored for later tests in that
    // case too.
    fs::current_path(before);
}

// Each row: how the file is made before the open, and how the error starts.
struct FailedOpenCase {
    const char* name;
    // Receives the path that the table will open. It may leave the file absent, as the Missing
    // case does.
    std::function<void(const fs::path&)> prepare;
    // Compared as a prefix. It also tells the two kinds of message apart: a text starting with
    // "Table1" comes without the check for the file's path.
    std::string expected;
};

// Googletest finds this overload by the argument's type and uses it in failure messages; without
// it the struct would be shown as raw bytes.
void PrintTo(const FailedOpenCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedOpen : public TableTest, public ::testing::WithParamInterface<FailedOpenCase> {};

// Each case must fail in Open itself and leave three things as they were: the table closed, the
// file's bytes equal, and the fields readable with their empty defaults.
TEST_P(FailedOpen, LeavesTheTableClosedWithAClearMessage) {
    const FailedOpenCase& c = GetParam();
    c.prepare(m_file);
    const std::string before = readFile(m_file);
    const std::string error = errorOf([&] { m_table.Open(); });
    EXPECT_THAT(error, ::testing::StartsWith(c.expected));
    // Errors such as "no such table: Kvex" do not say which file is meant, so the path has to
    // follow on a line of its own. Messages about the table's fields name the component instead.
    if (!c.expected.starts_with("Table1")) {
        EXPECT_THAT(error, ::testing::HasSubstr("\n" + m_file.string()));
    }
    EXPECT_FALSE(m_table.Active());
    EXPECT_EQ(readFile(m_file), before) << "opening never changes the file";
    // Field reads must not raise after a failed open: text reads as empty and a number as 0.
    EXPECT_EQ(m_table.Level().AsString(), "");
    EXPECT_EQ(m_table.Pr().AsInteger(), 0);
    // A journal here would mean that the open had started to write.
    EXPECT_FALSE(fs::exists(m_folder / "Kvex.db-journal"));
}

// The cases start with files that cannot be read as the table at all, go on to a missing or
// wrongly declared column, and end with tables and a view whose ID cannot serve as the row key.
INSTANTIATE_TEST_SUITE_P(
    TableTest, FailedOpen,
    ::testing::Values(
        FailedOpenCase{"Missing", [](const fs::path&) {}, "unable to open database file"},
        FailedOpenCase{"Garbage", [](const fs::path& f) { writeFile(f, std::string(4096, 'x')); },
                       "file is not a database"},
        FailedOpenCase{"NoTable",
                       [](const fs::path& f) { RawDb(f).exec("CREATE TABLE Other (a)"); },
                       "no such table: Kvex"},
        FailedOpenCase{"NoPr",
                       [](const fs::path& f) {
                           // The other four columns are valid, so the absent Pr is the one reason
                           // left for the refusal.
                           RawDb(f).exec("CREATE TABLE Kvex (ID INTEGER PRIMARY KEY, Kvex TEXT, "
                                         "Level SMALLINT, Dec BLOB)");
                       },
                       "Table1: Field 'Pr' not found"},
        FailedOpenCase{"TextLevel",
                       [](const fs::path& f) {
                           // The declared type is repeated in the message exactly as the file
                           // spells it, including the length in brackets.
                           RawDb(f).exec("CREATE TABLE Kvex (ID INTEGER PRIMARY KEY, Kvex TEXT, "
                                         "Level VARCHAR(5), Dec BLOB, Pr SMALLINT)");
                       },
                       "Table1: Type mismatch for field 'Level', expecting: SmallInt actual: "
                       "VARCHAR(5)"},
        FailedOpenCase{"IntegerPicture",
                       [](const fs::path& f) {
                           // The expected error names Dec and not the columns declared MEMO, WORD
                           // and INT, so those spellings must not be what the open reports.
                           RawDb(f).exec("CREATE TABLE Kvex (ID INTEGER PRIMARY KEY, Kvex MEMO, "
                                         "Level WORD, Dec INTEGER, Pr INT)");
                       },
                       "Table1: Type mismatch for field 'Dec', expecting: Graphic actual: INTEGER"},
        FailedOpenCase{"UntypedLevel",
                       [](const fs::path& f) {
                           RawDb(f).exec("CREATE TABLE Kvex (ID INTEGER PRIMARY KEY, Kvex TEXT, "
                                         "Level, Dec BLOB, Pr SMALLINT)");
                       },
                       "Table1: Type mismatch for field 'Level', expecting: SmallInt actual: (no "
                       "type)"},
        FailedOpenCase{"IdAutoInc",
                       [](const fs::path& f) {
                           // AUTOINC is no keyword to SQLite, just a type name, so ID becomes an
                           // ordinary column that can hold 1.5 as this row does. Such a value
                           // cannot identify a row the way an integer row id can.
                           RawDb(f).exec("CREATE TABLE Kvex (ID AUTOINC, Kvex MEMO, Level "
                                         "SMALLINT, Dec GRAPHIC, Pr SMALLINT); INSERT INTO Kvex "
                                         "VALUES (1.5, 'a', 1, NULL, 1)");
                       },
                       "Table1: Field 'ID' is not the table's row key (INTEGER PRIMARY KEY); copy "
                       "the tasks into a new file with: kvexdb convert"},
        FailedOpenCase{"IdIntegerWithoutKey",
                       [](const fs::path& f) {
                           // ID has the right type here, but the primary key lies on Level and Pr.
                           // Checking the type alone would let this file through.
                           RawDb(f).exec("CREATE TABLE Kvex (ID INTEGER, Kvex TEXT, Level "
                                         "SMALLINT, Dec BLOB, Pr SMALLINT, PRIMARY KEY (Level, "
                                         "Pr))");
                       },
                       "Table1: Field 'ID' is not the table's row key"},
        FailedOpenCase{"IdKeyButNotTheRowId",
                       [](const fs::path& f) {
                           // SQLite makes a column an alias of the row id only when its type is
                           // spelled INTEGER. INT PRIMARY KEY creates a separate unique index, so
                           // being the primary key is not enough either.
                           RawDb(f).exec("CREATE TABLE Kvex (ID INT PRIMARY KEY, Kvex TEXT, Level "
                                         "SMALLINT, Dec BLOB, Pr SMALLINT)");
                       },
                       "Table1: Field 'ID' is not the table's row key"},
        FailedOpenCase{"WithoutRowIds",
                       [](const fs::path& f) {
                           // The ID declaration is the accepted one, but WITHOUT ROWID removes the
                           // row id that it would stand for.
                           RawDb(f).exec("CREATE TABLE Kvex (ID INTEGER PRIMARY KEY, Kvex TEXT, "
                                         "Level SMALLINT, Dec BLOB, Pr SMALLINT) WITHOUT ROWID");
                       },
                       "Table1: Field 'ID' is not the table's row key"},
        FailedOpenCase{"EndlessView",
                       [](const fs::path& f) {
                           // The view has all five field names, yet its recursion has no end, so
                           // counting or sorting its rows would not return. It has to be
                           // recognised as a view before its rows are read.
                           RawDb(f).exec("CREATE VIEW Kvex AS WITH RECURSIVE n(i) AS (SELECT 1 "
                                         "UNION ALL SELECT i + 1 FROM n) SELECT i AS ID, 'x' AS "
                                         "Kvex, 1 AS Level, NULL AS Dec, 1 AS Pr FROM n");
                       },
                       "Table1: 'Kvex' is a view, not a table; copy the tasks into a new file "
                       "with: kvexdb convert"}),
    kordemon::testing::RowName());

// The slow work sits in a trigger, so it runs inside the table's own INSERT and counts against
// that statement's time limit.
TEST_F(TableTest, AStatementThatRunsTooLongIsStoppedWithAClearError) {
    createThreeTasks();
    RawDb db(m_file);
    // Many gets 3000 rows, and the trigger counts every combination of three of them: 3000 * 3000
    // * 3000 is 27 thousand million, far more than 200 ms allows.
    db.exec("CREATE TABLE Many (n); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
            "LIMIT 3000) INSERT INTO Many SELECT i FROM c;"
            "CREATE TRIGGER Slow AFTER INSERT ON Kvex BEGIN SELECT count(*) FROM Many a, Many b, "
            "Many c; END");
    m_table.setStatementTimeLimit(std::chrono::milliseconds(200));
    m_table.Open();
    m_table.Insert();
    m_table.Kvex().setAsString("new");
    EXPECT_THAT(errorOf([&] { m_table.Post(); }),
                ::testing::StartsWith("A query ran for more than 200 ms and was stopped"));
    // A stopped statement is undone as a whole: the new task is not in the file, but it is still
    // pending in the table, so its text is not lost.
    EXPECT_EQ(m_table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Kvex"), "3");
}

// The trigger comes from the file, not from the program. SQLite gives this error when code stored
// in a schema uses a virtual table that the connection does not allow there.
TEST_F(TableTest, TheFilesSchemaIsNotTrustedWithUnsafeParts) {
    createThreeTasks();
    RawDb db(m_file);
    db.exec("CREATE TABLE Seen (name); CREATE TRIGGER Peek AFTER INSERT ON Kvex BEGIN INSERT INTO "
            "Seen SELECT name FROM pragma_table_info('Kvex'); END");
    m_table.Open();
    m_table.Insert();
    // No field was written, yet Post still stores an untouched insert. That is what fires the
    // trigger.
    EXPECT_THAT(errorOf([&] { m_table.Post(); }),
                ::testing::StartsWith("unsafe use of virtual table"));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Seen"), "0");
}

// The columns stand in a different order from the other files, and Pr and Level hold the different
// values 5 and 2, so binding by position would show up as a wrong value.
TEST_F(TableTest, ColumnOrderIsFreeAndFieldsBindByName) {
    RawDb(m_file).exec("CREATE TABLE Kvex (Pr SMALLINT, Dec BLOB, ID INTEGER PRIMARY KEY, "
                       "Level SMALLINT, Kvex TEXT);"
                       "INSERT INTO Kvex (Pr, Level, Kvex) VALUES (5, 2, 'x')");
    m_table.Open();
    EXPECT_EQ(m_table.Pr().AsInteger(), 5);
    EXPECT_EQ(m_table.Level().AsString(), "2");
    EXPECT_EQ(m_table.Kvex().AsString(), "x");
}

// Reads fields in three situations without a value: a closed table, a record whose fields are all
// empty, and a filtered view without records. Text must come out as "" and numbers as 0 each time.
TEST_F(TableTest, FieldReadsNeverRaise) {
    createTaskFile(m_file, {{{}, {}, {}, {}}, {"t", -3, 9, {}}});
    EXPECT_EQ(m_table.Level().AsString(), "") << "closed";
    EXPECT_EQ(m_table.Pr().AsInteger(), 0);
    EXPECT_EQ(m_table.Dec().AsString(), "");
    m_table.Open();
    EXPECT_EQ(m_table.Level().AsString(), "") << "empty fields";
    EXPECT_EQ(m_table.Pr().AsInteger(), 0);
    EXPECT_TRUE(m_table.Kvex().IsNull());
    m_table.Next();
    EXPECT_EQ(m_table.Level().AsString(), "-3");
    EXPECT_EQ(m_table.Pr().AsInteger(), 9);
    // Neither task has level 4, so the view is empty although the file holds two records.
    m_table.setFilter("Level=4");
    m_table.setFiltered(true);
    EXPECT_TRUE(m_table.IsEmpty());
    EXPECT_EQ(m_table.Level().AsString(), "") << "empty view";
    EXPECT_EQ(m_table.Pr().AsInteger(), 0);
}

// Each row: a start (table with three tasks, optionally empty or closed), a sequence of
// operations, then the state, the current text and the error of the last operation.
using Step = std::function<void(TTable&)>;

struct RecordStateCase {
    const char* name;
    // Empty and Closed use the same file without tasks; they differ in whether the table is opened
    // before the first step.
    enum { Records, Empty, Closed } start;
    std::vector<Step> steps;
    TDataSetState state;
    std::string current;
    // An empty text means that the last step has to succeed.
    std::string error;
};

void PrintTo(const RecordStateCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordStates : public TableTest, public ::testing::WithParamInterface<RecordStateCase> {};

// Runs one sequence of operations on a fresh table and then compares the error, the state and the
// current text.
TEST_P(RecordStates, FollowTheOperationsWithTheirErrors) {
    const RecordStateCase& c = GetParam();
    if (c.start == RecordStateCase::Records)
        createThreeTasks();
    else
        createTaskFile(m_file);
    if (c.start != RecordStateCase::Closed)
        m_table.Open();
    std::string error;
    // Errors are caught step by step, so the sequence runs to its end and the variable is left
    // with the message of the last step.
    for (const auto& step : c.steps)
        error = errorOf([&] { step(m_table); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(m_table.State(), c.state);
    EXPECT_EQ(m_table.Kvex().AsString(), c.current);
}

// A step makes a single change or move, so the error that is compared can be traced to one
// operation.
const Step insert = [](TTable& t) { t.Insert(); };
const Step edit = [](TTable& t) { t.Edit(); };
const Step post = [](TTable& t) { t.Post(); };
const Step cancel = [](TTable& t) { t.Cancel(); };
const Step remove = [](TTable& t) { t.Delete(); };
const Step next = [](TTable& t) { t.Next(); };
// Writes a field without calling Edit first, so the same step serves as a valid write after edit
// or insert and as a refused one in browse.
const Step writeLevel = [](TTable& t) { t.Level().setAsInteger(5); };
const Step writeText = [](TTable& t) { t.Kvex().setAsString("new"); };
using S = TDataSetState;
using R = RecordStateCase;

// Three rules are easy to break here. Cancelling an insert returns to the record that was current
// before it: next, insert, cancel gives "second", not "first". Delete during an insert just
// cancels it, while Delete during an edit drops the typed text and removes the record, so "second"
// follows. Edit in an empty view starts an insert, but on a closed table it is an error. Cancel is
// quiet in browse and when closed, whereas Post is an error in both.
INSTANTIATE_TEST_SUITE_P(
    TableTest, RecordStates,
    ::testing::Values(
        R{"Insert", R::Records, {insert}, S::dsInsert, "", ""},
        R{"InsertThenCancelReturns", R::Records, {next, insert, cancel}, S::dsBrowse, "second", ""},
        R{"Edit", R::Records, {edit}, S::dsEdit, "first", ""},
        R{"EditTwiceIsQuiet", R::Records, {edit, edit}, S::dsEdit, "first", ""},
        R{"EditInEmptyViewInserts", R::Empty, {edit}, S::dsInsert, "", ""},
        R{"EditOnClosedTable",
          R::Closed,
          {edit},
          S::dsInactive,
          "",
          "Table1: Cannot perform this operation on a closed dataset"},
        R{"PostInBrowse",
          R::Records,
          {post},
          S::dsBrowse,
          "first",
          "Table1: Dataset not in edit or insert mode"},
        R{"PostOnClosed",
          R::Closed,
          {post},
          S::dsInactive,
          "",
          "Table1: Dataset not in edit or insert mode"},
        R{"PostEmptyView",
          R::Empty,
          {post},
          S::dsBrowse,
          "",
          "Table1: Dataset not in edit or insert mode"},
        R{"WriteInBrowse",
          R::Records,
          {writeLevel},
          S::dsBrowse,
          "first",
          "Table1: Dataset not in edit or insert mode"},
        R{"CancelInBrowseIsQuiet", R::Records, {cancel}, S::dsBrowse, "first", ""},
        R{"CancelClosedIsQuiet", R::Closed, {cancel}, S::dsInactive, "", ""},
        R{"InsertPost", R::Records, {insert, writeText, post}, S::dsBrowse, "new", ""},
        R{"EditPost", R::Records, {edit, writeText, post}, S::dsBrowse, "new", ""},
        R{"DeleteInInsertCancels", R::Records, {next, insert, remove}, S::dsBrowse, "second", ""},
        R{"DeleteInEdit", R::Records, {edit, writeText, remove}, S::dsBrowse, "second", ""},
        R{"DeleteEmptyView",
          R::Empty,
          {remove},
          S::dsBrowse,
          "",
          "Table1: Cannot perform this operation on an empty dataset"},
        R{"DeleteClosed",
          R::Closed,
          {remove},
          S::dsInactive,
          "",
          "Table1: Cannot perform this operation on a closed dataset"},
        R{"InsertClosed",
          R::Closed,
          {insert},
          S::dsInactive,
          "",
          "Table1: Cannot perform this operation on a closed dataset"},
        R{"MovePostsAChange", R::Records, {edit, writeText, next}, S::dsBrowse, "second", ""},
        R{"InsertEndsPendingInsert",
          R::Records,
          {insert, writeLevel, insert},
          S::dsInsert,
          "",
          ""}),
    kordemon::testing::RowName());

// An update must write back only what was set. Text the table cannot represent exactly would
// otherwise be damaged by saving an unrelated field.
TEST_F(TableTest, PostStoresTheRecordAndOnlyTheWrittenFields) {
    createThreeTasks();
    // Bytes another program stored in another encoding, in a blob.
    RawDb(m_file).exec("UPDATE Kvex SET Kvex = X'C7E0E4E0F7E0' WHERE ID = 1");
    m_table.Open();
    m_table.Edit();
    m_table.Level().setAsInteger(4);
    EXPECT_TRUE(m_table.Modified());
    m_table.Post();
    RawDb db(m_file);
    // Type, bytes and level are joined into one text: "blob", the six unchanged bytes in hex, then
    // the new level 4. Had Post rewritten Kvex as text, the type or the bytes would differ.
    EXPECT_EQ(db.scalar("SELECT typeof(Kvex) || hex(Kvex) || Level FROM Kvex WHERE ID = 1"),
              "blobC7E0E4E0F7E04");

    // The insert half of the rule: a level of 0 that was written is stored as 0, while Kvex and
    // Dec, which were not written, become NULL.
    m_table.Insert();
    m_table.Level().setAsInteger(0);
    m_table.Pr().setAsInteger(1);
    m_table.Post();
    // The ID was not set by the test. It is available after Post because the stored record, with
    // the number it received, becomes the current one.
    EXPECT_EQ(m_table.ID().AsInteger(), 4);
    EXPECT_EQ(db.scalar("SELECT quote(Kvex) || '|' || Level || '|' || Pr || '|' || quote(Dec) "
                        "FROM Kvex WHERE ID = 4"),
              "NULL|0|1|NULL");
    EXPECT_EQ(m_table.Level().AsString(), "0") << "the stored record is current";
}

// Edit finds no record and starts an insert, so Post adds a row. Level alone was written, which
// gives "NULL", "1" and "NULL" joined together.
TEST_F(TableTest, EmptyInsertStoresARecordWithAllFieldsEmpty) {
    createTaskFile(m_file);
    m_table.Open();
    m_table.Edit();
    m_table.Level().setAsInteger(1);
    m_table.Post();
    RawDb db(m_file);
    EXPECT_EQ(db.scalar("SELECT quote(Kvex) || Level || quote(Pr) FROM Kvex"), "NULL1NULL");
}

// Moves beyond either end stay on the end record: Prior on "first" and Next on "third" change no
// text, they only concern the BOF and Eof flags.
TEST_F(TableTest, MovesFollowIdOrderWithBofAndEof) {
    createThreeTasks();
    m_table.Open();
    m_table.Prior();
    EXPECT_TRUE(m_table.BOF());
    EXPECT_EQ(m_table.Kvex().AsString(), "first");
    m_table.Next();
    EXPECT_FALSE(m_table.BOF());
    EXPECT_FALSE(m_table.Eof());
    m_table.Last();
    EXPECT_TRUE(m_table.Eof());
    EXPECT_EQ(m_table.Kvex().AsString(), "third");
    m_table.Next();
    EXPECT_TRUE(m_table.Eof());
    EXPECT_EQ(m_table.Kvex().AsString(), "third");
    m_table.First();
    EXPECT_TRUE(m_table.BOF());
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"first", "second", "third"}));
}

// The one record is both first and last, yet a move sets the flag on its own side and clears the
// other. Setting both would leave a user interface that follows these flags with no way to move at
// all.
TEST_F(TableTest, MovingPastTheOnlyRecordSetsOnlyTheEndMovedTowards) {
    createTaskFile(m_file, {{"only", 1, 1, {}}});
    m_table.Open();
    m_table.Next();
    EXPECT_FALSE(m_table.BOF()) << "First and Prior stay available";
    EXPECT_TRUE(m_table.Eof());
    m_table.Prior();
    EXPECT_TRUE(m_table.BOF());
    EXPECT_FALSE(m_table.Eof()) << "Next and Last stay available";
    EXPECT_EQ(m_table.Kvex().AsString(), "only");
}

// Deleting ID 1 makes the following record current. Deleting ID 3, the last, has no follower and
// falls back to ID 2. Deleting that one too empties the view, and then both end flags are set.
TEST_F(TableTest, DeleteMakesNextOrPreviousCurrent) {
    createThreeTasks();
    m_table.Open();
    m_table.Delete();
    EXPECT_EQ(m_table.Kvex().AsString(), "second");
    m_table.Last();
    m_table.Delete();
    EXPECT_EQ(m_table.Kvex().AsString(), "second");
    EXPECT_TRUE(m_table.Eof()) << "the last record went: the one before it ends the view";
    m_table.Delete();
    EXPECT_TRUE(m_table.IsEmpty());
    EXPECT_TRUE(m_table.BOF() && m_table.Eof());
    EXPECT_EQ(RawDb(m_file).scalar("SELECT COUNT(*) FROM Kvex"), "0");
}

// The navigator's buttons follow BOF and Eof: a view that another program emptied ends both ways.
TEST_F(TableTest, LastOnAViewAnotherProgramEmptiedSetsBothEnds) {
    createThreeTasks();
    m_table.Open();
    // The table still holds the record it read earlier and learns that the file is empty when Last
    // looks for a record.
    RawDb(m_file).exec("DELETE FROM Kvex");
    m_table.Last();
    EXPECT_TRUE(m_table.BOF());
    EXPECT_TRUE(m_table.Eof());
}

// Each row: a filter on the three tasks, and the texts of the records in view.
struct FilterCase {
    const char* name;
    std::string condition;
    // The texts in ID order; an empty list means that no record passes the filter.
    std::vector<std::string> visible;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << c.name;
}

class Filter : public TableTest, public ::testing::WithParamInterface<FilterCase> {};

// Checks what is current right after the filter is switched on, then the whole view, then that the
// record count ignores the filter.
TEST_P(Filter, NarrowsByLevelOrCodeAndEmptyFieldsNeverPass) {
    const FilterCase& c = GetParam();
    createThreeTasks();
    m_table.Open();
    // Leaves the first record beforehand. Otherwise the cases that expect "first" would pass even
    // if the filter did not move the cursor.
    m_table.Next();
    m_table.setFilter(c.condition);
    m_table.setFiltered(true);
    EXPECT_TRUE(m_table.BOF());
    // front() must not be called on an empty list, so a case without visible records expects the
    // empty text of an empty view.
    EXPECT_EQ(m_table.Kvex().AsString(), c.visible.empty() ? "" : c.visible.front())
        << "the first record in view is current";
    EXPECT_EQ(visibleTexts(), c.visible);
    EXPECT_EQ(m_table.RecordCount(), 3) << "records out of view stay in the table";
}

// Code0 is the telling case: the third task has an empty code, which AsInteger reads as 0, but the
// filter must not treat empty as 0, so nothing is in view.
INSTANTIATE_TEST_SUITE_P(TableTest, Filter,
                         ::testing::Values(FilterCase{"Level3", "Level=3", {"second", "third"}},
                                           FilterCase{"Code1", "Pr=1", {"first"}},
                                           FilterCase{"Code7", "Pr=7", {"second"}},
                                           FilterCase{"Level1", "Level=1", {"first"}},
                                           FilterCase{"Level5", "Level=5", {}},
                                           FilterCase{"Code0", "Pr=0", {}}),
                         kordemon::testing::RowName());

// Each row: a filter text that is neither "Level=n" nor "Pr=n".
struct HostileFilterCase {
    const char* name;
    std::string text;
};

void PrintTo(const HostileFilterCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileFilter : public TableTest, public ::testing::WithParamInterface<HostileFilterCase> {};

// A valid filter is active first, so a refused text has something to leave alone: the stored
// condition, the records in view and the file's schema must all be the same afterwards.
TEST_P(HostileFilter, IsRefusedAndChangesNothing) {
    createThreeTasks();
    m_table.Open();
    m_table.setFilter("Level=3");
    m_table.setFiltered(true);
    // Joins the definitions of everything in the file into one text, so a dropped or added table
    // would change it.
    const std::string schema = RawDb(m_file).scalar("SELECT group_concat(sql) FROM sqlite_master");
    // The refusal has to come from setFilter itself, before the text is kept or used in a query.
    EXPECT_THAT(errorOf([&] { m_table.setFilter(GetParam().text); }),
                ::testing::StartsWith("Table1: Unsupported filter condition"));
    EXPECT_EQ(m_table.Filter(), "Level=3");
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"second", "third"}));
    EXPECT_EQ(RawDb(m_file).scalar("SELECT group_concat(sql) FROM sqlite_master"), schema);
}

// Only a known field, one equals sign and a plain decimal number that fits may pass; near misses
// such as "Level==3", "Level=0x10" and "Level='3'" are refused too. HugeNumber has twenty digits,
// beyond a 64-bit integer. NulThenOr is built with an explicit length, because a string made from
// the bare literal would end at the NUL and become the valid "Level=3".
INSTANTIATE_TEST_SUITE_P(
    TableTest, HostileFilter,
    ::testing::Values(
        HostileFilterCase{"OrTrue", "Level=3 OR 1=1"},
        HostileFilterCase{"SecondStatement", "Level=3; DROP TABLE Kvex"},
        HostileFilterCase{"TextField", "Kvex='x'"}, HostileFilterCase{"QuotedNumber", "Level='3'"},
        HostileFilterCase{"KeyField", "ID=1"}, HostileFilterCase{"ParenAndComment", "Level=3)--"},
        HostileFilterCase{"NoValue", "Pr="}, HostileFilterCase{"NoField", "=3"},
        HostileFilterCase{"HugeNumber", "Level=99999999999999999999"},
        HostileFilterCase{"FiveThousandDigits", "Level=" + std::string(5000, '9')},
        HostileFilterCase{"TwoConditions", "Pr=7 AND Level=3"},
        HostileFilterCase{"DoubleEquals", "Level==3"},
        HostileFilterCase{"TrailingQuote", "Level=3\""},
        HostileFilterCase{"SchemaTable", "sqlite_master=1"},
        HostileFilterCase{"NegativeOrKey", "Level=-1 OR ID>0"},
        HostileFilterCase{"Hex", "Level=0x10"}, HostileFilterCase{"Exponent", "Level=1e3"},
        HostileFilterCase{"NulThenOr", std::string("Level=3\0 OR 1=1", 16)},
        HostileFilterCase{"Attach", "Level=3; ATTACH 'x' AS y"},
        HostileFilterCase{"QuoteTrick", "' OR ''='"}),
    kordemon::testing::RowName());

// Setting the filter neither needs an open table nor opens one; the two settings are kept and
// applied when Open builds the view.
TEST_F(TableTest, FilterOnClosedTableIsRecordedAndTakesEffectAtOpen) {
    createThreeTasks();
    m_table.setFilter("Level=3");
    m_table.setFiltered(true);
    EXPECT_EQ(m_table.Filter(), "Level=3");
    EXPECT_TRUE(m_table.Filtered());
    EXPECT_FALSE(m_table.Active());
    m_table.Open();
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"second", "third"}));
}

// Changing the filter ends a pending change by the same rule as a move: a record with a written
// field is stored, an untouched edit is dropped.
TEST_F(TableTest, FilterChangeEndsPendingChangeFirst) {
    createThreeTasks();
    m_table.Open();
    m_table.Insert();
    // This write makes the insert count as modified, so it is stored and the file goes from three
    // to four records.
    m_table.Level().setAsInteger(0);
    m_table.setFilter("Pr=1");
    m_table.setFiltered(true);
    EXPECT_EQ(m_table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(RawDb(m_file).scalar("SELECT COUNT(*) FROM Kvex"), "4") << "a written insert is kept";
    // Nothing is written after this Edit, so there is nothing to store. The record added above has
    // level 0 and is therefore missing from the Level=3 view at the end.
    m_table.Edit();
    m_table.setFilter("Level=3");
    m_table.setFiltered(true);
    EXPECT_EQ(m_table.State(), TDataSetState::dsBrowse) << "an unchanged edit is dropped";
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"second", "third"}));
}

// Stands in for a view attached to the table. It records the notifications it gets and can hold
// back a text until the table asks for it, as an input box does with typing that is not yet in the
// field.
class RecordingLink : public DataLink {
public:
    // Registers itself on construction and leaves in the destructor, so the table must outlive the
    // link. A link declared inside a test meets this, since m_table belongs to the fixture.
    explicit RecordingLink(TTable& table)
        : m_table(table) {
        table.addLink(this);
    }
    ~RecordingLink() override { m_table.removeLink(this); }
    void recordChanged() override { ++records; }
    // Appends names without a separator, so the text shows both which fields were reported and in
    // what order.
    void fieldChanged(const TField& field) override { fields += field.FieldName(); }
    // Called when the table is about to end a pending change. Writing the field here marks the
    // record as modified and in turn causes a fieldChanged call.
    void updateRecord() override {
        if (!handOver.empty())
            m_table.Kvex().setAsString(handOver);
    }
    int records = 0;
    std::string fields;
    std::string handOver;

private:
    TTable& m_table;
};

// The record is edited without any direct write, so the text reaches the file only if the table
// asks its links before it decides whether there is something to store.
TEST_F(TableTest, ViewsHandOverTheirEditsBeforeTheRecordIsStored) {
    createThreeTasks();
    RecordingLink link(m_table);
    m_table.Open();
    EXPECT_EQ(link.records, 1);
    m_table.Edit();
    link.handOver = "typed";
    m_table.Next(); // ends the pending change: the handed-over text makes it modified
    EXPECT_EQ(link.fields, "Kvex");
    EXPECT_EQ(RawDb(m_file).scalar("SELECT Kvex FROM Kvex WHERE ID = 1"), "typed");
    m_table.Edit();
    m_table.Pr().setAsInteger(8);
    m_table.Post();
    // The first "Kvex" comes from the hand-over during Next, "Pr" from the direct write, and the
    // last "Kvex" from the hand-over during Post, because handOver still holds "typed".
    EXPECT_EQ(link.fields, "KvexPrKvex");
    EXPECT_EQ(RawDb(m_file).scalar("SELECT Kvex || Pr FROM Kvex WHERE ID = 2"), "typed8");
}

// The table shows the values it read until Refresh. Refresh looks for the same ID again and takes
// the next one when that ID is gone.
TEST_F(TableTest, AnotherProgramsChangeIsSeenAfterRefresh) {
    createThreeTasks();
    m_table.Open();
    RawDb other(m_file);
    other.exec("UPDATE Kvex SET Kvex = 'changed' WHERE ID = 1");
    EXPECT_EQ(m_table.Kvex().AsString(), "first");
    m_table.Refresh();
    EXPECT_EQ(m_table.Kvex().AsString(), "changed");
    other.exec("DELETE FROM Kvex WHERE ID = 1");
    m_table.Refresh();
    EXPECT_EQ(m_table.Kvex().AsString(), "second") << "a vanished record gives way to the next";
}

// With the filter on, IDs 2 and 3 are in view and 3 is current. Once 3 is gone nothing follows, so
// Refresh goes back to 2 and sets Eof but not BOF. When 2 goes as well, ID 1 remains in the file,
// but its level is 1, so the view is empty.
TEST_F(TableTest, RefreshFallsBackToTheRecordBeforeInViewWhenNoneFollows) {
    createThreeTasks();
    m_table.Open();
    m_table.setFilter("Level=3");
    m_table.setFiltered(true);
    m_table.Last();
    RawDb other(m_file);
    other.exec("DELETE FROM Kvex WHERE ID = 3");
    m_table.Refresh();
    EXPECT_EQ(m_table.Kvex().AsString(), "second");
    EXPECT_FALSE(m_table.BOF());
    EXPECT_TRUE(m_table.Eof());
    other.exec("DELETE FROM Kvex WHERE ID = 2");
    m_table.Refresh();
    EXPECT_TRUE(m_table.IsEmpty()) << "the record before that is out of view";
    EXPECT_TRUE(m_table.BOF() && m_table.Eof());
}

// Opening, moving, reading the picture and filtering each use queries. One left unfinished would
// keep a read lock and block other programs from writing.
TEST_F(TableTest, NoLockIsHeldBetweenOperations) {
    createThreeTasks();
    m_table.Open();
    m_table.Next();
    (void)m_table.Dec().AsString();
    m_table.setFilter("Level=3");
    m_table.setFiltered(true);
    RawDb other(m_file);
    // With no waiting time, a lock held by the table makes the next statement fail at once instead
    // of being hidden by a retry.
    sqlite3_busy_timeout(other.handle(), 0);
    EXPECT_NO_THROW(other.exec("BEGIN EXCLUSIVE; UPDATE Kvex SET Level = 2 WHERE ID = 1; COMMIT"));
}

TEST_F(TableTest, PostUnderAnotherProgramsLockFailsAndKeepsThePendingRecord) {
    createThreeTasks();
    m_table.Open();
    m_table.Insert();
    m_table.Kvex().setAsString("pending");
    RawDb other(m_file);
    // Takes the write lock but still lets others read, so the failure below is that of the write.
    other.exec("BEGIN IMMEDIATE");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(errorOf([&] { m_table.Post(); }), ::testing::StartsWith("database is locked"));
    // Sets a lower bound only: Post must retry for at least a second before it reports the lock.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
        << "the write waits for the lock before it gives up";
    EXPECT_EQ(m_table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(m_table.Kvex().AsString(), "pending");
    other.exec("COMMIT");
    // The same pending record can be posted again once the lock is released, and the count of 1
    // shows that the failed attempt left no copy behind.
    m_table.Post();
    EXPECT_EQ(RawDb(m_file).scalar("SELECT COUNT(*) FROM Kvex WHERE Kvex = 'pending'"), "1");
}

// An UPDATE that matches no row is not an error to SQLite, so the table has to notice it. The edit
// stays open, which keeps the typed values available.
TEST_F(TableTest, UpdateOfARecordAnotherProgramDeletedIsAnError) {
    createThreeTasks();
    m_table.Open();
    m_table.Edit();
    m_table.Level().setAsInteger(2);
    RawDb(m_file).exec("DELETE FROM Kvex WHERE ID = 1");
    EXPECT_THAT(errorOf([&] { m_table.Post(); }),
                ::testing::StartsWith("The record was deleted by another program"));
    EXPECT_EQ(m_table.State(), TDataSetState::dsEdit);
}

// Here no field was written, so there would be nothing to save, yet Post still has to find out
// that the record is gone.
TEST_F(TableTest, UnchangedPostOfARecordAnotherProgramDeletedIsAnErrorAndKeepsTheEdit) {
    createThreeTasks();
    m_table.Open();
    m_table.Edit();
    RawDb(m_file).exec("DELETE FROM Kvex WHERE ID = 1");
    EXPECT_THAT(errorOf([&] { m_table.Post(); }),
                ::testing::StartsWith("The record was deleted by another program"));
    EXPECT_EQ(m_table.State(), TDataSetState::dsEdit);
    m_table.Cancel();
    m_table.Refresh();
    EXPECT_EQ(m_table.Kvex().AsString(), "second") << "the neighbour is shown, not an empty view";
    // If Refresh had shown an empty view, this Edit would start an insert and Post would add an
    // empty record. The count of 2 proves that neither happened.
    m_table.Edit();
    m_table.Post();
    EXPECT_EQ(RawDb(m_file).scalar("SELECT COUNT(*) FROM Kvex"), "2") << "no empty task is added";
}

// Each row: what another program did to task 1 while this table was editing it.
struct OtherSaveCase {
    const char* name;
    // Raw SQL run between Edit and Post, while the table still holds the values it read earlier.
    std::string change;
};

void PrintTo(const OtherSaveCase& c, std::ostream* out) {
    *out << c.name;
}

class OtherSave : public TableTest, public ::testing::WithParamInterface<OtherSaveCase> {};

// Two windows on one file: the second save must not overwrite the first one unseen, whichever
// field the first one changed; the edit stays pending so that its text can still be copied out.
TEST_P(OtherSave, RefusesThePostAndKeepsBothTheOtherSaveAndThePendingEdit) {
    // The first task has a picture, so that the Picture case replaces existing bytes and the
    // comparison has to cover the blob as well.
    createTaskFile(m_file, {{"first", 1, 1, "BMpicture"}, {"second", 3, 7, {}}});
    m_table.Open();
    m_table.Edit();
    m_table.Kvex().setAsString("typed here");
    RawDb other(m_file);
    other.exec(GetParam().change);
    // Taken after the other program's change, so it is the form that must survive. quote() keeps
    // NULL apart from an empty text and shows the picture's bytes.
    const std::string otherForm = other.scalar("SELECT quote(Kvex) || quote(Level) || quote(Pr) "
                                               "|| quote(Dec) FROM Kvex WHERE ID = 1");

    EXPECT_THAT(
        errorOf([&] { m_table.Post(); }),
        ::testing::StartsWith("The record was changed by another program\n" + m_file.string()));
    EXPECT_EQ(m_table.State(), TDataSetState::dsEdit);
    EXPECT_EQ(m_table.Kvex().AsString(), "typed here");
    EXPECT_EQ(other.scalar("SELECT quote(Kvex) || quote(Level) || quote(Pr) || quote(Dec) FROM "
                           "Kvex WHERE ID = 1"),
              otherForm);
    // Looks in the schema, because a query on the table itself would fail when it does not exist.
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'KvexTrash'"), "0")
        << "a refused save keeps no previous version";
}

// Level, Code and Picture change fields that the pending edit does not touch. Saving just the
// written field would overwrite nothing, but the post must be refused all the same: the whole
// record is compared, not the edited field.
INSTANTIATE_TEST_SUITE_P(
    TableTest, OtherSave,
    ::testing::Values(
        OtherSaveCase{"Wording", "UPDATE Kvex SET Kvex = 'saved elsewhere' WHERE ID = 1"},
        OtherSaveCase{"Level", "UPDATE Kvex SET Level = 2 WHERE ID = 1"},
        OtherSaveCase{"Code", "UPDATE Kvex SET Pr = NULL WHERE ID = 1"},
        OtherSaveCase{"Picture", "UPDATE Kvex SET Dec = CAST('BMother' AS BLOB) WHERE ID = 1"},
        // A restore that put an older task back under the number after it was deleted.
        OtherSaveCase{"DeletedAndRestored", "DELETE FROM Kvex WHERE ID = 1; INSERT INTO Kvex (ID, "
                                            "Kvex, Level, Pr) VALUES (1, 'older', 1, 1)"}),
    kordemon::testing::RowName());

// A conflict is decided by values, not by the fact that somebody wrote: the other program stores
// the same text and picture again, and the post with the new level 4 still succeeds.
TEST_F(TableTest, ASaveOverTheSameStoredValuesGoesThrough) {
    createTaskFile(m_file, {{"first", 1, 1, "BMpicture"}});
    m_table.Open();
    m_table.Edit();
    m_table.Level().setAsInteger(4);
    // Another program wrote the task again with the very values this table read.
    RawDb(m_file).exec("UPDATE Kvex SET Kvex = 'first', Dec = CAST('BMpicture' AS BLOB)");
    m_table.Post();
    EXPECT_EQ(RawDb(m_file).scalar("SELECT Level FROM Kvex"), "4");
}

// Uses a read-only mount, which refuses writes even to root, whereas permission bits do not stop
// root. Mounting needs privileges, so the test is skipped where they are lacking.
TEST_F(TableTest, ReadOnlyFileOpensQuietlyAndRefusesChanges) {
    createThreeTasks();
    const fs::path mountPoint = m_folder / "ro";
    fs::create_directory(mountPoint);
    // Two steps are needed: the bind makes the folder visible a second time, and the remount then
    // makes that second view read-only. The original path stays writable.
    const std::string bind = "mount --bind " + m_folder.string() + " " + mountPoint.string() +
                             " 2>/dev/null && mount -o remount,bind,ro " + mountPoint.string() +
                             " 2>/dev/null";
    if (std::system(bind.c_str()) != 0) {
        // The bind may have worked and just the remount failed, so the mount is removed before
        // skipping.
        std::system(("umount " + mountPoint.string() + " 2>/dev/null").c_str());
        GTEST_SKIP() << "no read-only bind mount here";
    }
    const std::string before = readFile(m_file);
    {
        // The inner block destroys this table before the unmount; a file still open there would
        // keep the mount busy.
        TTable table;
        table.setTableName((mountPoint / "Kvex.db").string());
        table.Open();
        EXPECT_FALSE(table.CanModify());
        EXPECT_EQ(errorOf([&] { table.Edit(); }), "Table1: Cannot modify a read-only dataset");
        EXPECT_EQ(errorOf([&] { table.Insert(); }), "Table1: Cannot modify a read-only dataset");
        // Edit and Insert are refused by the table from its own knowledge, while Delete goes
        // through to SQLite, hence the different message.
        EXPECT_THAT(errorOf([&] { table.Delete(); }),
                    ::testing::StartsWith("attempt to write a readonly database"))
            << "the engine refuses a delete, not the component";
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        table.Last();
        EXPECT_EQ(table.Kvex().AsString(), "third");
    }
    std::system(("umount " + mountPoint.string()).c_str());
    // Read through the original path, which shows the same file without the mount.
    EXPECT_EQ(readFile(m_file), before);
}

// Each row: a name for a task file, seen from a folder that is mounted read-only, whether the
// table may change it, and the text of its one task.
struct ReadOnlyPlaceCase {
    const char* name;
    const char* file; // in the test's folder
    bool canModify;
    const char* text;
};

void PrintTo(const ReadOnlyPlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadOnlyPlace : public TableTest, public ::testing::WithParamInterface<ReadOnlyPlaceCase> {
protected:
    // data/ holds a file, a link to it, a file in WAL mode and a link out to a writable folder;
    // ro/ is data/ mounted read-only, and Kvex.db links into it.
    void SetUp() override {
        // Names the fixture's m_table, but the test opens a table of its own, because the file
        // name differs from case to case.
        TableTest::SetUp();
        const fs::path data = m_folder / "data";
        fs::create_directory(data);
        fs::create_directory(m_readOnly);
        createTaskFile(data / "linked.db", {{"linked", 1, 1, {}}});
        fs::create_symlink(data / "linked.db", data / "link.db");
        createTaskFile(data / "wal.db", {{"wal", 1, 1, {}}});
        // WAL mode is recorded in the file itself. This temporary connection closes at the end of
        // the line, and SQLite then removes the log, so the file asks for a log that cannot be
        // created inside the read-only mount.
        RawDb(data / "wal.db").exec("PRAGMA journal_mode=WAL");
        fs::create_directory(m_folder / "writable");
        createTaskFile(m_target, {{"target", 1, 1, {}}});
        // The link holds a full path, so it leads to the writable folder even when it is reached
        // through ro/.
        fs::create_symlink(m_target, data / "outward.db");
        const std::string bind = "mount --bind " + data.string() + " " + m_readOnly.string() +
                                 " 2>/dev/null && mount -o remount,bind,ro " + m_readOnly.string() +
                                 " 2>/dev/null";
        // Remembered for TearDown, which must not unmount something that was not mounted.
        m_mounted = std::system(bind.c_str()) == 0;
        if (!m_mounted) {
            std::system(("umount " + m_readOnly.string() + " 2>/dev/null").c_str());
            GTEST_SKIP() << "no read-only bind mount here";
        }
        // The reverse of outward.db: this link lies in a writable folder, but the file behind it
        // is in the read-only one.
        fs::create_symlink(m_readOnly / "linked.db", m_folder / "Kvex.db");
    }
    // Googletest calls this after a skip in SetUp too, so the mount flag decides whether there is
    // anything to undo.
    void TearDown() override {
        if (m_mounted)
            std::system(("umount " + m_readOnly.string()).c_str());
        TableTest::TearDown();
    }

    const fs::path m_readOnly = m_folder / "ro";
    const fs::path m_target = m_folder / "writable" / "target.db";
    bool m_mounted = false;
};

// The folder in the given name must not decide the answer. Kvex.db looks writable but is not, and
// ro/outward.db looks read-only but can be changed.
TEST_P(ReadOnlyPlace, DecidesWhetherTheTableMayChangeTheFileWhereItReallyIs) {
    const ReadOnlyPlaceCase& c = GetParam();
    TTable table;
    table.setTableName((m_folder / c.file).string());
    EXPECT_NO_THROW(table.Open());
    EXPECT_EQ(table.CanModify(), c.canModify);
    EXPECT_EQ(table.Kvex().AsString(), c.text);
    // Being allowed to edit has to mean that saving works. The folder in the name accepts no new
    // files, such as a journal, so the save must work beside the real file, where the result is
    // then read.
    if (c.canModify) {
        table.Edit();
        table.Level().setAsInteger(5);
        EXPECT_NO_THROW(table.Post());
        EXPECT_EQ(RawDb(m_target).scalar("SELECT Level FROM Kvex"), "5");
    }
}

INSTANTIATE_TEST_SUITE_P(
    TableTest, ReadOnlyPlace,
    ::testing::Values(ReadOnlyPlaceCase{"LinkIntoTheReadOnlyFolder", "Kvex.db", false, "linked"},
                      ReadOnlyPlaceCase{"LinkOutToAWritableFolder", "ro/outward.db", true,
                                        "target"},
                      ReadOnlyPlaceCase{"WalFileWithoutLog", "ro/wal.db", false, "wal"}),
    kordemon::testing::RowName());

// The picture of 3 MiB is replaced by a single byte after Open. Reading that byte without a
// Refresh shows that Open did not keep the large one.
TEST_F(TableTest, PictureIsReadOnlyWhenAskedFor) {
    const std::string picture(3 << 20, '\x42');
    createTaskFile(m_file, {{"a", 1, 1, picture}, {"b", 1, 1, {}}});
    m_table.Open();
    RawDb(m_file).exec("UPDATE Kvex SET Dec = X'01' WHERE ID = 1");
    EXPECT_EQ(m_table.Dec().AsString(), "\x01") << "read at the moment it is asked for";
    m_table.Next();
    EXPECT_EQ(m_table.Dec().AsString(), "");
}

// Starts with the table open on the first of the three tasks; none of them has a picture.
class BlobTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        createThreeTasks();
        m_table.Open();
    }
};

// The bytes are made when the case runs: every test process would otherwise build the large ones
// at its start.
struct BlobBytesCase {
    const char* name;
    std::function<std::string()> bytes;
};

void PrintTo(const BlobBytesCase& c, std::ostream* out) {
    *out << c.name;
}

class BlobBytes : public BlobTest, public ::testing::WithParamInterface<BlobBytesCase> {};

// Sends the bytes from a file into the record and out again to a file and a stream, so a loss in
// either direction shows.
TEST_P(BlobBytes, RoundTripThroughFilesAndStreamsByteForByte) {
    const std::string bytes = GetParam().bytes();
    writeFile(m_folder / "in.bmp", bytes);
    m_table.Edit();
    m_table.Dec().LoadFromFile((m_folder / "in.bmp").string());
    m_table.Post();
    m_table.Dec().SaveToFile((m_folder / "out.bmp").string());
    EXPECT_EQ(readFile(m_folder / "out.bmp"), bytes);
    TMemoryStream stream;
    // Leaves the position at 2, behind "ab". SaveToStream has to continue there and end at the
    // stream's end, without overwriting what the stream already holds.
    stream.Write("ab");
    m_table.Dec().SaveToStream(stream);
    EXPECT_EQ(stream.bytes(), "ab" + bytes);
    EXPECT_EQ(stream.Position(), stream.Size());
}

// The NUL byte shows whether lengths are counted or strings are cut at a zero. The large case has
// 10 * 1048576 + 3 bytes, so its length is not a round number of blocks and a lost remainder would
// be noticed.
INSTANTIATE_TEST_SUITE_P(
    BlobTest, BlobBytes,
    ::testing::Values(BlobBytesCase{"Empty", [] { return std::string(); }},
                      BlobBytesCase{"OneNulByte", [] { return std::string(1, '\0'); }},
                      BlobBytesCase{"TenMegabytes",
                                    [] { return std::string(10 << 20, '\xA5') + "end"; }}),
    kordemon::testing::RowName());

// After the Write the position is 3, at the end, so reading from the current position would give
// an empty picture.
TEST_F(BlobTest, LoadFromStreamTakesTheWholeStreamWhateverItsPosition) {
    TMemoryStream stream;
    stream.Write("xyz");
    m_table.Edit();
    m_table.Dec().LoadFromStream(stream);
    EXPECT_EQ(m_table.Dec().AsString(), "xyz");
}

// Without a picture, or with the table closed, saving still succeeds and the result is an empty
// file. The old content is written first to show that it is cut away and not left standing.
TEST_F(BlobTest, SaveWorksInEveryStateAndGivesEmptyFileWithoutPicture) {
    const fs::path out = m_folder / "out";
    writeFile(out, "old");
    m_table.Dec().SaveToFile(out.string());
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 0u);
    m_table.Close();
    writeFile(out, "old");
    m_table.Dec().SaveToFile(out.string());
    EXPECT_EQ(fs::file_size(out), 0u);
}

// Each row: a file the picture is loaded from or saved to, in the test's folder, and the reason
// of the refusal.
struct FileErrorCase {
    const char* name;
    // Chooses the direction: true loads the picture from the path, false saves it there.
    bool load;
    std::function<std::string(const fs::path& folder)> path;
    std::string reason;
};

void PrintTo(const FileErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class FileError : public BlobTest, public ::testing::WithParamInterface<FileErrorCase> {};

// The complete message is compared: the action, the path exactly as given, and the reason. The
// file of tasks and the pending picture must both be unaffected.
TEST_P(FileError, CarriesThePathAndTheReasonAndChangesNothing) {
    const FileErrorCase& c = GetParam();
    const std::string path = c.path(m_folder);
    m_table.Edit();
    const std::string table = readFile(m_file);
    const auto action = [&] {
        if (c.load)
            m_table.Dec().LoadFromFile(path);
        else
            m_table.Dec().SaveToFile(path);
    };
    EXPECT_EQ(errorOf(action), (c.load ? "Cannot open file \"" : "Cannot create file \"") + path +
                                   "\". " + c.reason);
    EXPECT_EQ(readFile(m_file), table);
    EXPECT_TRUE(m_table.Dec().IsNull());
}

// The folder "none" is not created, so loading and saving both fail with the same reason.
std::string missingIn(const fs::path& folder) {
    return (folder / "none" / "x.bmp").string();
}

std::string folderItself(const fs::path& folder) {
    return folder.string();
}

std::string tableIn(const fs::path& folder) {
    return (folder / "Kvex.db").string();
}

const std::string kOwnFile = "The file belongs to the open task table";

// The same folder gives different reasons by direction: "Not a regular file" when loading and "Is
// a directory" when saving. The journal does not exist at that moment, so it has to be refused by
// its name.
INSTANTIATE_TEST_SUITE_P(
    BlobTest, FileError,
    ::testing::Values(
        FileErrorCase{"LoadMissing", true, missingIn, "No such file or directory"},
        FileErrorCase{"SaveIntoMissingFolder", false, missingIn, "No such file or directory"},
        FileErrorCase{"LoadFolder", true, folderItself, "Not a regular file"},
        FileErrorCase{"SaveOverFolder", false, folderItself, "Is a directory"},
        FileErrorCase{"SaveToDevNull", false, [](const fs::path&) { return "/dev/null"; },
                      "Not a regular file"},
        FileErrorCase{"LoadTheTable", true, tableIn, kOwnFile},
        FileErrorCase{"SaveOverTheTable", false, tableIn, kOwnFile},
        FileErrorCase{"SaveOverTheJournal", false,
                      [](const fs::path& f) { return tableIn(f) + "-journal"; }, kOwnFile}),
    kordemon::testing::RowName());

// The path does not exist either, but the expected error is the one about the mode, so the mode
// has to be checked before the file is touched.
TEST_F(BlobTest, LoadFromFileOutsideAnEditIsRefused) {
    m_table.Edit();
    m_table.Cancel();
    EXPECT_EQ(errorOf([&] { m_table.Dec().LoadFromFile(missingIn(m_folder)); }),
              "Table1: Dataset not in edit or insert mode");
}

struct OwnFileCase {
    const char* name;
    // Makes the path to try in the table's folder, as a user or another program could name it.
    std::function<std::string(const fs::path& folder)> path;
};

class OwnFiles : public BlobTest, public ::testing::WithParamInterface<OwnFileCase> {};

// Tries each path in both directions during an edit, and afterwards checks the table's bytes, the
// side files and that the table can still be used.
TEST_P(OwnFiles, AreRefusedForCopyToFileAndInsertFromFileHoweverNamed) {
    const std::string path = GetParam().path(m_folder);
    const std::string table = readFile(m_file);
    m_table.Edit();
    const std::string expectedEnd = "\". The file belongs to the open task table";
    EXPECT_EQ(errorOf([&] { m_table.Dec().SaveToFile(path); }),
              "Cannot create file \"" + path + expectedEnd);
    // Loading is tried where there is a file to load. exists() follows links, so the dangling link
    // and the absent side files are left out.
    if (fs::exists(path)) {
        EXPECT_EQ(errorOf([&] { m_table.Dec().LoadFromFile(path); }),
                  "Cannot open file \"" + path + expectedEnd);
    }
    EXPECT_EQ(readFile(m_file), table);
    // The refusal must come before the target is created; an empty side file next to the table
    // would already be a change.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(m_file.string() + suffix)) << suffix;
    m_table.Cancel();
    m_table.Last();
    EXPECT_EQ(m_table.Kvex().AsString(), "third");
}

// Comparing path texts would miss most of these. Doubled slashes, "..", and linked folders spell
// the same place differently, a symbolic link has another name, and a hard link has no link to
// follow at all: it can be recognised just by being the same file.
INSTANTIATE_TEST_SUITE_P(
    BlobTest, OwnFiles,
    ::testing::Values(
        OwnFileCase{"Table", [](const fs::path& f) { return (f / "Kvex.db").string(); }},
        OwnFileCase{"Wal", [](const fs::path& f) { return (f / "Kvex.db-wal").string(); }},
        OwnFileCase{"Shm", [](const fs::path& f) { return (f / "Kvex.db-shm").string(); }},
        OwnFileCase{"JournalDoubleSlash",
                    [](const fs::path& f) { return f.string() + "//Kvex.db-journal"; }},
        OwnFileCase{"DotDot",
                    [](const fs::path& f) {
                        // The folder has to exist, or the ".." behind it could not be resolved by
                        // the system.
                        fs::create_directory(f / "sub");
                        return (f / "sub" / ".." / "Kvex.db-wal").string();
                    }},
        OwnFileCase{"HardLink",
                    [](const fs::path& f) {
                        fs::create_hard_link(f / "Kvex.db", f / "copy.bmp");
                        return (f / "copy.bmp").string();
                    }},
        OwnFileCase{"LinkToTable",
                    [](const fs::path& f) {
                        fs::create_symlink(f / "Kvex.db", f / "picture.bmp");
                        return (f / "picture.bmp").string();
                    }},
        OwnFileCase{"DanglingLinkToWal",
                    [](const fs::path& f) {
                        // The target is relative to the link's own folder and does not exist yet.
                        // Saving through the link would create the table's -wal file, so the link
                        // must be resolved even though it leads to nothing.
                        fs::create_symlink("Kvex.db-wal", f / "picture.bmp");
                        return (f / "picture.bmp").string();
                    }},
        OwnFileCase{"LinkedFolder",
                    [](const fs::path& f) {
                        fs::create_directory_symlink(f, f / "again");
                        return (f / "again" / "Kvex.db-shm").string();
                    }}),
    kordemon::testing::RowName());

// Provokes a write that fails part way, by saving to a file system that is too small for the
// picture.
TEST_F(BlobTest, FailedWriteKeepsTheOldFileAndLeavesNoStrayFile) {
    const fs::path small = m_folder / "small";
    fs::create_directory(small);
    // The size is the point: 64 KiB of space against a picture of 1 MiB, sixteen times as much.
    const std::string mount = "mount -t tmpfs -o size=64k tmpfs " + small.string() + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    writeFile(small / "old.bmp", "old bytes");
    writeFile(m_folder / "big", std::string(1 << 20, 'b'));
    m_table.Edit();
    m_table.Dec().LoadFromFile((m_folder / "big").string());
    EXPECT_EQ(errorOf([&] { m_table.Dec().SaveToFile((small / "old.bmp").string()); }),
              "Stream write error");
    // The old content survives only if the new bytes are not written straight over it.
    EXPECT_EQ(readFile(small / "old.bmp"), "old bytes");
    // One entry means that old.bmp is alone, so whatever was written before the failure has been
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(small), fs::directory_iterator()), 1);
    // Done before the temporary folder is cleaned up, since a mounted folder cannot be removed.
    std::system(("umount " + small.string()).c_str());
}

} // namespace
