/*
 * Exercises the trash of a task file: deleting into it, restoring from it, purging it, and keeping
 * previous versions and drafts there. Most tests change tasks through m_table, look at or alter
 * the stored rows through the raw connection, and call the trash functions through short-lived
 * Database connections. These are separate connections to one file, so m_table needs a Refresh
 * before it works with rows that another connection wrote. A restore is expected to be all or
 * nothing: a missing entry or a task that did not go in as it was leaves both the tasks and the
 * trash unchanged.
 */
#include "store/Trash.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/SideData.h"
#include "store/Table.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::TaskRow;
using kordemon::testing::TemporaryFolder;

namespace {

// A picture with every byte value, NULs included, and a text in the old Cyrillic code page.
std::string binaryPicture() {
    std::string bytes = "BM";
    // Since 7 and 256 share no factor, i * 7 % 256 runs through all 256 byte values before it
    // repeats. With the two leading letters the picture has 70002 bytes, the length a later test
    // expects, and is larger than the largest SQLite page of 65536 bytes.
    for (int i = 0; i < 70000; ++i)
        bytes += static_cast<char>(i * 7 % 256);
    return bytes;
}

// The same nine bytes as the X'C7E0E4E0F7E00D0A32' literal in the first test; the two must change
// together.
const std::string cp1251Text = "\xc7\xe0\xe4\xe0\xf7\xe0\r\n2";

class TrashTest : public ::testing::Test {
protected:
    // Only names the file. It does not exist yet; openWith or a direct createTaskFile call makes
    // it.
    void SetUp() override { m_table.setTableName(m_file.string()); }

    void openWith(const std::vector<TaskRow>& rows) {
        createTaskFile(m_file, rows);
        m_table.Open();
    }

    // Every stored byte of a task, with the storage class of each field.
    std::string storedForm(std::int64_t id) {
        // quote() writes NULL as the word NULL, so an empty field does not turn the whole
        // concatenation into NULL. typeof() makes a change of storage class visible, such as a
        // number coming back as text. The ID comes first so that a test can swap it and compare
        // the rest.
        return m_raw().scalar("SELECT quote(ID) || typeof(Kvex) || quote(Kvex) || typeof(Level) || "
                              "quote(Level) || typeof(Pr) || quote(Pr) || typeof(Dec) || "
                              "quote(Dec) FROM Kvex WHERE ID = " +
                              std::to_string(id));
    }

    RawDb& m_raw() {
        if (!m_rawDb)
            m_rawDb = std::make_unique<RawDb>(m_file);
        return *m_rawDb;
    }

    // Opens a new connection for each call, so it reports what has been committed to the file and
    // nothing that m_table still holds unsaved.
    std::vector<std::int64_t> numbers() {
        Database database(m_file.string(), Database::Access::ReadOnly);
        std::vector<std::int64_t> result;
        for (const trash::Entry& entry : trash::entries(database))
            result.push_back(entry.number);
        return result;
    }

    // The connection lives for this call alone and is closed on return, also when the restore
    // throws.
    trash::RestoreResult restore(const std::vector<std::int64_t>& numbers) {
        Database database(m_file.string(), Database::Access::ReadWrite);
        return trash::restore(database, numbers);
    }

    // The order of these members matters: m_file is built from m_temporary, and destruction runs
    // in reverse, so the raw connection and the table go away before the folder object does.
    TemporaryFolder m_temporary;
    const std::filesystem::path m_file = m_temporary / "Kvex.db";
    TTable m_table;
    std::unique_ptr<RawDb> m_rawDb;
};

TEST_F(TrashTest, DeleteThenRestoreGivesBackTheIdenticalTask) {
    openWith({{"first", 1, 1, {}}, {"second", 3, 7, binaryPicture()}, {"third", {}, {}, {}}});
    // Values that other programs stored in other storage classes must come back as they were.
    m_raw().exec("UPDATE Kvex SET Kvex = CAST(X'" + std::string("C7E0E4E0F7E00D0A32") +
                 "' AS TEXT), Level = 'x' WHERE ID = 3");
    // Taken after the UPDATE, so the third task is compared with its altered bytes and its text in
    // Level.
    const std::string second = storedForm(2);
    const std::string third = storedForm(3);

    // Next moves from the first task to the second. Deleting that one leaves the cursor on the
    // third, which the second Delete takes.
    m_table.Next();
    m_table.Delete();
    m_table.Delete();
    EXPECT_EQ(m_raw().scalar("SELECT COUNT(*) FROM Kvex"), "1");
    EXPECT_EQ(m_raw().scalar("SELECT group_concat(Kind) FROM KvexTrash"), "deleted,deleted");

    const trash::RestoreResult result = restore(numbers());
    ASSERT_TRUE(result.missing.empty());
    ASSERT_EQ(result.restored.size(), 2u);
    EXPECT_EQ(result.restored[0].id, 2);
    EXPECT_EQ(result.restored[1].id, 3);
    EXPECT_EQ(storedForm(2), second);
    EXPECT_EQ(storedForm(3), third);
    EXPECT_TRUE(numbers().empty());

    // The rows were put back by another connection, so the table must read them again before Last
    // can land on task 3.
    m_table.Refresh();
    m_table.Last();
    // AsBytes is compared with the code page bytes themselves, so a conversion to UTF-8 anywhere
    // on the way would show.
    EXPECT_EQ(m_table.Kvex().AsBytes(), cp1251Text);
}

// The window's Delete moves the task's answer and tags with it; a restore that fails leaves them
// in the trash with their entry.
TEST_F(TrashTest, TheWindowsDeleteTakesTheSideDataAlongAndAFailedRestoreKeepsIt) {
    openWith({{"first", 1, 1, {}}, {"second", 2, 2, {}}});
    const side::TaskSide kept{"42", "", {"ОГЭ"}};
    {
        Database database(m_file.string(), Database::Access::ReadWrite);
        // The scope around this ends the write connection before m_table deletes the task.
        side::change(database, 1, {kept.answer, std::nullopt, kept.tags, {}});
    }
    m_table.Delete();
    EXPECT_EQ(m_raw().scalar("SELECT count(*) FROM KvexAnswer"), "0");

    // Entry 1 exists and 99 does not, so the whole call must be undone, side data included. The
    // same entry is then restored alone to show that nothing was lost.
    EXPECT_EQ(restore({1, 99}).missing, std::vector<std::int64_t>{99});
    EXPECT_EQ(m_raw().scalar("SELECT count(*) FROM KvexTrashAnswer WHERE Entry = 1"), "1");
    EXPECT_EQ(m_raw().scalar("SELECT count(*) FROM KvexTrashTag WHERE Entry = 1"), "1");
    ASSERT_EQ(restore({1}).restored.size(), 1u);
    Database database(m_file.string(), Database::Access::ReadOnly);
    EXPECT_EQ(side::read(database, 1), kept);
    // The second task never had side data; reading it guards against the answer and tags being
    // attached to the wrong task.
    EXPECT_EQ(side::read(database, 2), side::TaskSide{});
}

TEST_F(TrashTest, RestoreGivesANewIdWhenTheOldOneIsTakenAndChangesNothingForAMissingEntry) {
    openWith({{"first", 1, 1, {}}});
    m_table.Delete();
    // Occupies the ID that the trash entry remembers, so the restore below cannot use it.
    m_raw().exec("INSERT INTO Kvex (ID, Kvex) VALUES (1, 'taken')");

    const trash::RestoreResult failed = restore({1, 99});
    EXPECT_EQ(failed.missing, std::vector<std::int64_t>{99});
    EXPECT_TRUE(failed.restored.empty());
    EXPECT_EQ(numbers(), std::vector<std::int64_t>{1});
    EXPECT_EQ(m_raw().scalar("SELECT COUNT(*) FROM Kvex"), "1");

    // With ID 1 taken, the task gets 2, while oldId still reports 1 so that a caller can tell that
    // the number changed.
    const trash::RestoreResult result = restore({1});
    ASSERT_EQ(result.restored.size(), 1u);
    EXPECT_EQ(result.restored[0].oldId, 1);
    EXPECT_EQ(result.restored[0].id, 2);
    EXPECT_EQ(m_raw().scalar("SELECT Kvex FROM Kvex WHERE ID = 2"), "first");
}

// Each row: what the file does to an insert into Kvex, so that a task put back would not be
// there as it was.
struct SwallowedInsertCase {
    const char* name;
    const char* sql;
};

void PrintTo(const SwallowedInsertCase& c, std::ostream* out) {
    *out << c.name;
}

// TrashTest already derives from ::testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class SwallowedInsert : public TrashTest,
                        public ::testing::WithParamInterface<SwallowedInsertCase> {};

// The entry leaves the trash only when exactly its task went in; otherwise nothing changes.
TEST_P(SwallowedInsert, KeepsTheEntryAndChangesNothing) {
    openWith({{"first", 1, 1, {}}, {"second", 2, 2, {}}});
    m_table.Delete();
    m_table.Close();
    // Runs after m_table is closed, because these statements may rename or drop the task table and
    // an open reader on another connection could block them.
    m_raw().exec(GetParam().sql);
    // Recorded after the case's SQL, since some cases rebuild the table. What must stay unchanged
    // is the state just before the restore.
    const std::string tasks = m_raw().scalar("SELECT group_concat(ID || Kvex) FROM Kvex");

    // The numbers are read before restore starts, so they name the one entry that Delete made.
    EXPECT_THROW(restore(numbers()), trash::NotRestored);
    EXPECT_EQ(numbers().size(), 1u);
    EXPECT_EQ(m_raw().scalar("SELECT group_concat(ID || Kvex) FROM Kvex"), tasks);
}

// In none of these cases does the INSERT itself fail, so its success proves nothing about the
// stored task. RAISE(IGNORE) skips the row silently, two triggers remove or alter it afterwards,
// and the view passes on no ID, so the row gets another one. In the last case ID is declared INT
// PRIMARY KEY; SQLite makes a column the row key only when its type is exactly INTEGER, so the ID
// and the rowid are separate values.
INSTANTIATE_TEST_SUITE_P(
    TrashTest, SwallowedInsert,
    ::testing::Values(
        SwallowedInsertCase{"TriggerIgnoresTheInsert",
                            "CREATE TRIGGER Swallow BEFORE INSERT ON Kvex "
                            "BEGIN SELECT RAISE(IGNORE); END"},
        SwallowedInsertCase{"TriggerRemovesTheRow",
                            "CREATE TRIGGER Swallow AFTER INSERT ON Kvex "
                            "BEGIN DELETE FROM Kvex WHERE ID = NEW.ID; END"},
        SwallowedInsertCase{"TriggerChangesTheText",
                            "CREATE TRIGGER Swallow AFTER INSERT ON Kvex "
                            "BEGIN UPDATE Kvex SET Kvex = 'other' WHERE ID = NEW.ID; END"},
        SwallowedInsertCase{"ViewWithInsteadOfTrigger",
                            "ALTER TABLE Kvex RENAME TO KvexRows; "
                            "CREATE VIEW Kvex AS SELECT * FROM KvexRows; "
                            "CREATE TRIGGER Swallow INSTEAD OF INSERT ON Kvex BEGIN "
                            "INSERT INTO KvexRows (Kvex, Level, Pr, Dec) "
                            "VALUES (NEW.Kvex, NEW.Level, NEW.Pr, NEW.Dec); END"},
        SwallowedInsertCase{"IdIsNotTheRowKey",
                            "ALTER TABLE Kvex RENAME TO KvexRows; "
                            "CREATE TABLE Kvex (ID INT PRIMARY KEY, Kvex MEMO, Level SMALLINT, "
                            "Pr SMALLINT, Dec GRAPHIC); "
                            "INSERT INTO Kvex SELECT ID, Kvex, Level, Pr, Dec FROM KvexRows; "
                            "DROP TABLE KvexRows"}),
    kordemon::testing::RowName());

// Each row: an ID the trash holds, and whether the table's signed 32-bit key can take it back.
struct KeyRangeCase {
    const char* name;
    std::int64_t id;
    bool kept;
};

void PrintTo(const KeyRangeCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyRange : public TrashTest, public ::testing::WithParamInterface<KeyRangeCase> {};

// An ID beyond the key would also push the table's sequence there, and every new task after it
// would fail.
TEST_P(KeyRange, DecidesWhetherTheOldIdComesBack) {
    const KeyRangeCase& c = GetParam();
    openWith({{"first", 1, 1, {}}, {"second", 2, 2, {}}});
    m_table.Delete();
    // The trash holds a single entry here, so the statement needs no WHERE. It plants an ID that
    // the key itself could not have produced.
    m_raw().exec("UPDATE KvexTrash SET ID = " + std::to_string(c.id));

    const trash::RestoreResult result = restore(numbers());
    ASSERT_EQ(result.restored.size(), 1u);
    EXPECT_EQ(result.restored[0].oldId, c.id);
    // Task 2 is still in the table, so an ID that cannot come back is replaced by the next one, 3.
    EXPECT_EQ(result.restored[0].id, c.kept ? c.id : 3);
    EXPECT_TRUE(numbers().empty());
    // After the Largest case the sequence itself stands at the end of the key range, so a further
    // insert is tried only for the IDs that were not kept. Getting 4 there, right after 3, shows
    // that the large ID never reached the sequence.
    if (!c.kept) {
        m_table.Refresh();
        m_table.Insert();
        m_table.Kvex().setAsString("new");
        m_table.Post();
        EXPECT_EQ(m_table.ID().AsInteger(), 4);
    }
}

// The rows sit on both sides of each bound: 2147483647 fits a signed 32-bit key and 2147483648
// does not, and likewise -2147483648 and -2147483649.
INSTANTIATE_TEST_SUITE_P(TrashTest, KeyRange,
                         ::testing::Values(KeyRangeCase{"Largest", INT32_MAX, true},
                                           KeyRangeCase{"Smallest", INT32_MIN, true},
                                           KeyRangeCase{"AboveTheKey", INT64_C(2147483648), false},
                                           KeyRangeCase{"BelowTheKey", INT64_C(-2147483649), false},
                                           KeyRangeCase{"LargestOfTheEngine", INT64_MAX, false}),
                         kordemon::testing::RowName());

TEST_F(TrashTest, AFileWithoutTrashIsAnEmptyTrashAndGetsOneOnTheFirstDelete) {
    openWith({{"first", 1, 1, {}}});
    EXPECT_TRUE(numbers().empty());
    // Restoring from a file that has no trash table reports the entry as missing instead of
    // throwing, and the next check shows that neither call created the table.
    EXPECT_EQ(restore({1}).missing, std::vector<std::int64_t>{1});
    EXPECT_EQ(m_raw().scalar("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'KvexTrash'"), "0");
    m_table.Delete();
    EXPECT_EQ(numbers().size(), 1u);
}

TEST_F(TrashTest, ADeleteRemovesEntriesOlderThanTheKeepingTime) {
    openWith({{"first", 1, 1, {}}});
    m_table.Delete();
    // The rows stand just beyond and just within the keeping time, so it must lie between 89 and
    // 91 days. The dates are text in year-to-second order, which sorts the same way as time.
    m_raw().exec("INSERT INTO KvexTrash (At, Kind, Kvex) VALUES "
                 "(strftime('%Y-%m-%d %H:%M:%S', 'now', '-91 days'), 'deleted', 'old'), "
                 "(strftime('%Y-%m-%d %H:%M:%S', 'now', '-89 days'), 'deleted', 'recent')");
    // The first Delete emptied the task table, so another task is needed for the second Delete,
    // whose purge is being tested.
    m_raw().exec("INSERT INTO Kvex (Kvex) VALUES ('second')");
    m_table.Refresh();
    m_table.Delete();
    EXPECT_EQ(m_raw().column("SELECT Kvex FROM KvexTrash ORDER BY Entry"),
              (std::vector<std::string>{"first", "recent", "second"}));
}

// Seen from the trash, a clock set ahead by more than the keeping time looks like entries that
// are all older than it.
TEST_F(TrashTest, AClockAheadOfEveryEntryDoesNotEmptyTheTrash) {
    openWith({{"first", 1, 1, {}}});
    // The table is made by hand because no Delete has run yet, and the old entries must be there
    // before the first one does.
    m_raw().exec("CREATE TABLE KvexTrash (Entry INTEGER PRIMARY KEY AUTOINCREMENT, At TEXT NOT "
                 "NULL, Kind TEXT NOT NULL, ID, Kvex, Level, Pr, Dec)");
    m_raw().exec("INSERT INTO KvexTrash (At, Kind, Kvex) VALUES "
                 "(strftime('%Y-%m-%d %H:%M:%S', 'now', '-300 days'), 'deleted', 'too old'), "
                 "(strftime('%Y-%m-%d %H:%M:%S', 'now', '-150 days'), 'deleted', 'a week before'), "
                 "(strftime('%Y-%m-%d %H:%M:%S', 'now', '-143 days'), 'deleted', 'newest')");
    // Counted from now, all three entries are past the keeping time. Counted from the newest of
    // them they are 157, 7 and 0 days old, so only the first goes.
    m_table.Delete();
    EXPECT_EQ(m_raw().column("SELECT Kvex FROM KvexTrash ORDER BY Entry"),
              (std::vector<std::string>{"a week before", "newest", "first"}));
}

TEST_F(TrashTest, ADeleteThatCannotKeepItsCopyDeletesNothing) {
    openWith({{"first", 1, 1, {}}});
    // A view without triggers cannot be inserted into, and it occupies the name of the trash
    // table, so the copy has to fail.
    m_raw().exec("CREATE VIEW KvexTrash AS SELECT 1 AS Entry");
    EXPECT_THROW(m_table.Delete(), Error);
    // The copy and the deletion stand or fall together: the row is still stored, and the table's
    // cursor still shows it.
    EXPECT_EQ(m_raw().scalar("SELECT Kvex FROM Kvex"), "first");
    EXPECT_EQ(m_table.Kvex().AsString(), "first");
}

// Each row: the connection's overwrite setting, and how the engine reads it back.
struct OverwriteCase {
    const char* name;
    std::string setting;
    std::string reads;
};

void PrintTo(const OverwriteCase& c, std::ostream* out) {
    *out << c.name;
}

class OverwriteSetting : public TrashTest, public ::testing::WithParamInterface<OverwriteCase> {};

// Delete relaxes the overwriting of freed pages for its own DELETE only: every later delete on
// the connection, trash entries leaving included, runs as the connection was set.
TEST_P(OverwriteSetting, IsAsItWasAfterAMoveToTheTrash) {
    const OverwriteCase& c = GetParam();
    // Calls createTaskFile directly because m_table stays closed here. moveToTrash is called on
    // the raw connection, the one whose setting is being checked.
    createTaskFile(m_file, {{"first", 1, 1, binaryPicture()},
                            {"second", 1, 1, binaryPicture()},
                            {"third", 1, 1, binaryPicture()}});
    m_raw().exec("PRAGMA secure_delete=" + c.setting);
    // moveToTrash runs inside the caller's transaction and leaves the commit to it. IMMEDIATE
    // takes the write lock at the start instead of at the first change.
    m_raw().exec("BEGIN IMMEDIATE");
    const std::int64_t id = std::stoll(m_raw().scalar("SELECT MIN(ID) FROM Kvex"));
    ASSERT_EQ(trash::moveToTrash(m_raw().handle(), id), SQLITE_OK);
    m_raw().exec("COMMIT");
    EXPECT_EQ(m_raw().scalar("PRAGMA secure_delete"), c.reads);
    EXPECT_EQ(m_raw().scalar("SELECT COUNT(*) FROM Kvex WHERE ID = " + std::to_string(id)), "0");
    // The length shows that the whole 70002-byte picture reached the trash before its row was
    // deleted.
    EXPECT_EQ(m_raw().scalar("SELECT length(Dec) FROM KvexTrash WHERE ID = " + std::to_string(id)),
              std::to_string(binaryPicture().size()));
}

INSTANTIATE_TEST_SUITE_P(TrashTest, OverwriteSetting,
                         ::testing::Values(OverwriteCase{"Off", "off", "0"},
                                           OverwriteCase{"On", "on", "1"},
                                           OverwriteCase{"Fast", "fast", "2"}),
                         kordemon::testing::RowName());

TEST_F(TrashTest, EmptyRemovesEverythingOrOnlyOlderEntries) {
    openWith({{"first", 1, 1, {}}, {"second", 1, 1, {}}});
    m_table.Delete();
    m_table.Delete();
    // Ages one entry to 10 days, so the limits 11 and 9 below fall on either side of it: the first
    // removes nothing and the second removes that entry. Without a limit the rest goes as well.
    m_raw().exec("UPDATE KvexTrash SET At = strftime('%Y-%m-%d %H:%M:%S', 'now', '-10 days') "
                 "WHERE Kvex = 'first'");
    Database database(m_file.string(), Database::Access::ReadWrite);
    EXPECT_EQ(trash::empty(database, 11), 0);
    EXPECT_EQ(trash::empty(database, 9), 1);
    EXPECT_EQ(trash::entries(database).at(0).kvex, "second");
    EXPECT_EQ(trash::empty(database), 1);
    EXPECT_TRUE(trash::entries(database).empty());
}

// ---------------------------------------------------------------------------------------------
// Previous versions

// A task's wording or picture replaced by a save can be brought back; a change of level or code
// alone, or a save that writes the same bytes again, keeps nothing.
TEST_F(TrashTest, ASaveThatReplacesTheWordingOrThePictureKeepsThePreviousVersion) {
    openWith({{"first", 2, 3, binaryPicture()}});
    // Taken while Level is still 2; the last check compares the restored version with it.
    const std::string before = storedForm(1);
    // Each call is one complete edit and post, so each can leave at most the version it replaced.
    const auto save = [&](const std::function<void()>& change) {
        m_table.Edit();
        change();
        m_table.Post();
    };
    save([&] { m_table.Level().setAsInteger(5); });
    save([&] { m_table.Kvex().setAsString("first"); });
    EXPECT_TRUE(numbers().empty());

    // Undoes the level change made above, so that the version kept next matches the recorded form
    // again. The Refresh keeps m_table from working with the old level 5.
    m_raw().exec("UPDATE Kvex SET Level = 2");
    m_table.Refresh();
    // Two saves leave two entries, each holding the whole task as it was before that save: first
    // the original text, then the typed text with the picture still at 70002 bytes.
    save([&] { m_table.Kvex().setAsString("typed over"); });
    save([&] { m_table.Dec().setAsString("BMother"); });
    EXPECT_EQ(m_raw().column("SELECT Kind || ':' || Kvex || ':' || length(Dec) FROM KvexTrash "
                             "ORDER BY Entry"),
              (std::vector<std::string>{"previous:first:70002", "previous:typed over:70002"}));
    Database database(m_file.string(), Database::Access::ReadOnly);
    EXPECT_EQ(trash::entries(database).at(0).kind, trash::Kind::Previous);

    const trash::RestoreResult result = restore({numbers().front()});
    ASSERT_EQ(result.restored.size(), 1u);
    EXPECT_EQ(result.restored[0].id, 2) << "the task itself is still there";
    // storedForm begins with the ID, a single digit here, so replacing that character gives the
    // form expected under the new ID.
    EXPECT_EQ(storedForm(2), "2" + before.substr(1));
}

// A trash made before previous versions were kept allows only deleted tasks and drafts; it is
// rebuilt on the first save that needs it, keeping its entries and never reusing a number.
TEST_F(TrashTest, AnOlderTrashTakesPreviousVersionsAndKeepsItsEntriesAndNumbers) {
    openWith({{"first", 2, 3, {}}, {"second", 1, 1, {}}, {"third", 1, 1, {}}});
    // The CHECK of this table rejects the kind 'previous', so the save below cannot add its entry
    // until the table is rebuilt.
    m_raw().exec(R"(CREATE TABLE KvexTrash (
  Entry INTEGER PRIMARY KEY AUTOINCREMENT,
  At    TEXT NOT NULL,
  Kind  TEXT NOT NULL CHECK (Kind IN ('deleted', 'draft')),
  ID, Kvex, Level, Pr, Dec
);
CREATE INDEX KvexTrashAt ON KvexTrash(At);)");
    // Starting from the end, the two deletes make entry 1 from the third task and entry 2 from the
    // second. Restoring entry 2 leaves 1 as the highest number present, while 2 has already been
    // used.
    m_table.Last();
    m_table.Delete();
    m_table.Delete();
    restore({2});
    m_table.First();
    m_table.Edit();
    m_table.Kvex().setAsString("typed over");
    m_table.Post();

    // The new entry must be 3. A rebuild that copied the rows but not the AUTOINCREMENT counter
    // would hand out 2 again.
    EXPECT_EQ(m_raw().column("SELECT Entry || Kind || Kvex FROM KvexTrash ORDER BY Entry"),
              (std::vector<std::string>{"1deletedthird", "3previousfirst"}));
    // Also shows that the index was made again and that no helper table whose name starts with
    // KvexTrash was left behind.
    EXPECT_EQ(m_raw().scalar("SELECT group_concat(name) FROM sqlite_schema WHERE tbl_name LIKE "
                             "'KvexTrash%'"),
              "KvexTrash,KvexTrashAt");
    EXPECT_EQ(m_raw().scalar("PRAGMA integrity_check"), "ok");
}

// ---------------------------------------------------------------------------------------------
// Drafts

class DraftTest : public TrashTest {
protected:
    // Returns false when pendingDraft finds nothing worth keeping. Otherwise the draft is written
    // through a connection of its own while m_table stays in its unsaved edit, so a test can call
    // this repeatedly during one edit.
    bool keepPending() {
        const auto draft = trash::pendingDraft(m_table);
        if (!draft)
            return false;
        Database database(m_file.string(), Database::Access::ReadWrite);
        return trash::keepDraft(database, *draft);
    }
};

TEST_F(DraftTest, AChangedEditIsKeptWithAllItsValues) {
    openWith({{"first", 2, 3, binaryPicture()}});
    m_table.Edit();
    m_table.Kvex().setAsString("typed");
    ASSERT_TRUE(keepPending());
    // Reads as kind draft, ID 1, text typed, level 2, code 3, and a final 1 for a picture equal to
    // the stored one. The fields that were not edited are therefore in the draft too.
    EXPECT_EQ(m_raw().scalar("SELECT Kind || ID || Kvex || Level || Pr || (Dec = (SELECT Dec FROM "
                             "Kvex)) FROM KvexTrash"),
              "draft1typed231");
}

TEST_F(DraftTest, NothingIsKeptWhenNothingChanged) {
    openWith({{"first", 2, 3, {}}});
    m_table.Edit();
    EXPECT_FALSE(keepPending());
    m_table.Kvex().setAsString("first"); // written, yet the same as stored
    EXPECT_FALSE(keepPending());
    m_table.Cancel();
    // A new task that has been given only a level and a code yields no draft either.
    m_table.Insert();
    m_table.Level().setAsInteger(0);
    m_table.Pr().setAsInteger(1);
    EXPECT_FALSE(keepPending());
    EXPECT_TRUE(numbers().empty());
}

TEST_F(DraftTest, ANewTaskComesBackUnderANewIdAndADraftOfAStoredOneBesideIt) {
    openWith({{"first", 2, 3, {}}});
    m_table.Insert();
    m_table.Kvex().setAsString("new text");
    ASSERT_TRUE(keepPending());
    // The draft is already in the file, so dropping the unsaved task does not lose it. Edit then
    // starts on the stored task.
    m_table.Cancel();
    m_table.Edit();
    // For a draft a changed level alone is enough, unlike for previous versions.
    m_table.Level().setAsInteger(5);
    ASSERT_TRUE(keepPending());

    const trash::RestoreResult result = restore(numbers());
    ASSERT_EQ(result.restored.size(), 2u);
    // A task that was never saved has no ID to report, while the draft of a stored task names the
    // one it came from.
    EXPECT_EQ(result.restored[0].oldId, std::nullopt);
    EXPECT_EQ(result.restored[1].oldId, 1);
    // The stored task keeps level 2, and its draft becomes a third task with level 5. The new text
    // never had a level, so the stored NULL is shown as a dash.
    EXPECT_EQ(m_raw().column("SELECT Kvex || ifnull(Level, '-') FROM Kvex ORDER BY ID"),
              (std::vector<std::string>{"first2", "new text-", "first5"}));
}

} // namespace
