/*
 * Runs the SQLite layer against real files in a temporary folder: binding and reading values,
 * error texts, a statement time limit, write transactions and the row access to the Kvex table.
 * Each test prepares its file through RawDb or createTaskFile, then works on it through a Database
 * and the Statement, WriteTransaction or TaskRows built on that connection. Results are read back
 * through those objects or, where the stored state matters, through a fresh RawDb. Failures become
 * plain strings through errorOf, so a test can compare the message itself.
 */
#include "store/Database.h"
#include "store/Error.h"
#include "store/Statement.h"
#include "store/TaskRows.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;

namespace {

// Only Error is caught, so an exception of another type escapes and fails the test. Work that
// raises nothing yields "no error", which then shows up in the failed comparison.
template <class Work> std::string errorOf(Work&& work) {
    try {
        work();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

class DatabaseTest : public ::testing::Test {
protected:
    TemporaryFolder m_folder;
    // The initialiser reads m_folder, so m_folder has to stay declared before it.
    std::string m_file = (m_folder / "Kvex.db").string();
};

// Every kind a column holds, with the bytes of text and blobs exact (NULs included).
TEST_F(DatabaseTest, AStatementBindsAndReadsEachKindByPlaceAndColumn) {
    // The columns have no declared type, so SQLite converts nothing on the way in and typeof below
    // reports the kind that was really bound.
    RawDb(m_file).exec("CREATE TABLE t (i, s, b)");
    Database database(m_file, Database::Access::ReadWrite);
    // The length is given because the constructor would otherwise stop at the NUL and keep only
    // "B".
    const std::string bytes("B\0M", 3);
    const std::optional<std::string> text = "Задача";
    const std::optional<std::string> none;
    {
        Statement insert(database, "INSERT INTO t VALUES (?, ?, ?)");
        // Parameters count from 1 but result columns from 0: the -7 bound here at place 1 comes
        // back as integer(0).
        insert.bindOrNull(1, std::int64_t{-7});
        insert.bindTextOrNull(2, text);
        insert.bindBlob(3, bytes);
        insert.run();
    }
    {
        Statement insert(database, "INSERT INTO t VALUES (?, ?, ?)");
        insert.bindOrNull(1, std::nullopt);
        insert.bindTextOrNull(2, none);
        insert.bindBlobOrNull(3, none);
        insert.run();
    }
    // The rowid order returns the rows as they were inserted. The fourth column joins the stored
    // kinds, "textblob" for the first row and "nullnull" for the second, so a blob bound as text
    // would be noticed even with equal bytes.
    Statement read(database, "SELECT i, s, b, typeof(s) || typeof(b) FROM t ORDER BY rowid");
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.integer(0), -7);
    EXPECT_EQ(read.text(1), "Задача");
    EXPECT_EQ(read.bytes(2), bytes);
    EXPECT_EQ(read.text(3), "textblob");
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.optionalInteger(0), std::nullopt);
    EXPECT_EQ(read.optionalBytes(1), std::nullopt);
    EXPECT_TRUE(read.isNull(2));
    EXPECT_EQ(read.text(3), "nullnull");
    EXPECT_FALSE(read.next());
}

TEST_F(DatabaseTest, EngineFailuresAreRaisedWithTheEnginesTextAndTheFile) {
    RawDb(m_file).exec("CREATE TABLE t (a UNIQUE); INSERT INTO t VALUES (1)");
    Database database(m_file, Database::Access::ReadWrite);
    // An unknown table is already an error when the statement is constructed, with no run needed.
    // The message is the engine's text, a line break and the file's path.
    EXPECT_EQ(errorOf([&] { Statement(database, "SELECT * FROM missing"); }),
              "no such table: missing\n" + m_file);
    // Constructing this one succeeds, because SQLite checks a UNIQUE constraint only when the row
    // is written. That is why only run() is inside errorOf.
    Statement insert(database, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(errorOf([&] { insert.run(); }), "UNIQUE constraint failed: t.a\n" + m_file);
}

// The window's table has words of its own for some failures, the connection's set-up included: a
// file that is no database fails there already.
TEST_F(DatabaseTest, TheCallersWordsReplaceTheEnginesFromTheSetUpOn) {
    const auto explain = [](int rc) -> std::optional<std::string> {
        // SQLITE_CONSTRAINT_UNIQUE is an extended result code, so this matches only if the
        // extended code is passed in; the primary SQLITE_CONSTRAINT would fall through to the
        // engine's text.
        if (rc == SQLITE_NOTADB || rc == SQLITE_CONSTRAINT_UNIQUE)
            return "own words";
        return std::nullopt;
    };
    // 4096 bytes of 'x' lack the signature that starts every SQLite file, which gives
    // SQLITE_NOTADB. The temporary stream closes at the end of the statement, so the bytes are
    // written before the file is opened.
    std::ofstream(m_file) << std::string(4096, 'x');
    EXPECT_EQ(errorOf([&] {
                  Database(m_file, m_file, Database::Access::ReadWrite,
                           Database::defaultBusyTimeout, explain);
              }),
              "own words\n" + m_file);
    // The unreadable file has to go first, or RawDb could not create a table at the same path.
    std::filesystem::remove(m_file);
    RawDb(m_file).exec("CREATE TABLE t (a UNIQUE); INSERT INTO t VALUES (1)");
    Database database(m_file, m_file, Database::Access::ReadWrite, Database::defaultBusyTimeout,
                      explain);
    Statement insert(database, "INSERT INTO t VALUES (1)");
    EXPECT_EQ(errorOf([&] { insert.run(); }), "own words\n" + m_file);
    // The callback returns nullopt for a missing table, so the engine's own words stay.
    EXPECT_EQ(errorOf([&] { Statement(database, "SELECT * FROM missing"); }),
              "no such table: missing\n" + m_file);
}

// The engine's progress handler holds the clock's place, which must not move with the connection.
TEST_F(DatabaseTest, TheStatementTimeLimitHoldsAfterTheConnectionMoves) {
    RawDb(m_file).exec("CREATE TABLE t (a)");
    Database opened(m_file, Database::Access::ReadOnly);
    opened.limitStatementTime(std::chrono::milliseconds(100));
    // The limit was set on `opened`, which still exists at another address after the move; the
    // query below has to be stopped through the new object.
    Database database(std::move(opened));
    // The recursion has no end condition, so count(*) never gets to return a row. Only the time
    // limit can end the query; without it the test would hang.
    Statement endless(database, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                "SELECT count(*) FROM n");
    EXPECT_THAT(errorOf([&] { endless.run(); }),
                ::testing::StartsWith("A query ran for more than 100 ms and was stopped"));
}

TEST_F(DatabaseTest, AFailedWriteTransactionLeavesNothingAndACommittedOneStays) {
    RawDb(m_file).exec("CREATE TABLE t (a UNIQUE); INSERT INTO t VALUES (1)");
    Database database(m_file, Database::Access::ReadWrite);
    EXPECT_THAT(errorOf([&] {
                    // The second insert repeats the stored 1 and throws, so commit is skipped and
                    // the transaction is destroyed uncommitted. The 2, already inserted by then,
                    // must go with it.
                    WriteTransaction transaction(database);
                    database.exec("INSERT INTO t VALUES (2)");
                    database.exec("INSERT INTO t VALUES (1)");
                    transaction.commit({});
                }),
                ::testing::StartsWith("UNIQUE constraint failed"));
    {
        // Using the same connection again also shows that the failed transaction is over, since
        // SQLite accepts no BEGIN inside an open one.
        WriteTransaction transaction(database);
        database.exec("INSERT INTO t VALUES (3)");
        transaction.commit({});
    }
    // A separate connection sees only committed rows: the original 1 and the committed 3, but not
    // the 2.
    EXPECT_EQ(RawDb(m_file).column("SELECT a FROM t ORDER BY a"),
              (std::vector<std::string>{"1", "3"}));
}

// A picture reads as its bytes, whatever stored it; a number as the engine's text of it. An empty
// picture and none at all stay apart, so the trash tells a draft from the stored task.
struct PictureCase {
    const char* name;
    const char* stored; // SQL for the value
    // The expected result of picture(): nullopt for NULL, an empty string for a blob of no bytes.
    std::optional<std::string> read;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

class TaskRowsPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(TaskRowsPicture, ReadsAsStored) {
    TemporaryFolder folder;
    const std::string file = (folder / "Kvex.db").string();
    createTaskFile(file, {{"task", 1, 1, {}}});
    // The value is written as an SQL literal to choose its stored kind. No WHERE is needed, as the
    // file holds a single task.
    RawDb(file).exec(std::string("UPDATE Kvex SET Dec = ") + GetParam().stored);
    Database database(file, Database::Access::ReadOnly);
    task::TaskRows rows(database, std::nullopt);
    EXPECT_EQ(rows.picture(1), GetParam().read);
    EXPECT_EQ(rows.picture(2), std::nullopt) << "no such task";
    // sqlite3_get_autocommit returns non-zero only outside a transaction. It is asked after both
    // reads, so the one that found no task is covered too.
    EXPECT_TRUE(sqlite3_get_autocommit(database.handle())) << "its read transaction ended";
}

// The blob x'424d00ff' is the four bytes 42 4d 00 ff. The expected string carries its length of 4,
// because without it the literal would end at the NUL after "BM".
INSTANTIATE_TEST_SUITE_P(Stored, TaskRowsPicture,
                         ::testing::Values(PictureCase{"Null", "NULL", std::nullopt},
                                           PictureCase{"EmptyBlob", "x''", std::string()},
                                           PictureCase{"BlobWithNul", "x'424d00ff'",
                                                       std::string("BM\0\xff", 4)},
                                           PictureCase{"Text", "'BM text'", std::string("BM text")},
                                           PictureCase{"Integer", "42", std::string("42")},
                                           PictureCase{"Real", "1.5", std::string("1.5")}),
                         kordemon::testing::RowName());

TEST_F(DatabaseTest, TaskRowsStoreOnlyTheGivenFieldsAndTellAMissingTask) {
    createTaskFile(m_file, {{"one", 1, 2, std::string("pic")}});
    Database database(m_file, Database::Access::ReadWrite);
    // The stored task starts at level 1, outside this condition. The update below still reaches it
    // by its id and moves it to level 5, which is why first() can return it afterwards.
    task::TaskRows rows(database, task::Condition{task::kLevel, 5});
    task::Values values;
    values[task::kKvex] = {false, 0, "changed"};
    values[task::kLevel] = {false, 5, {}};
    // Pr is set here but missing from every field list below, so the 99 must not be stored: task 1
    // keeps its 2.
    values[task::kPr] = {false, 99, {}};
    EXPECT_TRUE(rows.update(1, values, {task::kKvex, task::kLevel}));
    // There is no task 7; this is reported by the return value, not by an exception.
    EXPECT_FALSE(rows.update(7, values, {task::kKvex}));
    // Only Level is listed, so the new row's Kvex stays NULL although `values` holds "changed" for
    // it.
    const std::int64_t added = rows.insert(values, {task::kLevel});
    EXPECT_EQ(added, 2);

    const std::optional<task::Row> first = rows.first();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->values[task::kKvex].bytes, "changed");
    EXPECT_EQ(first->values[task::kPr].integer, 2) << "not given, so not written";
    EXPECT_EQ(rows.picture(1), "pic");
    const std::optional<task::Row> next = rows.after(1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, added);
    EXPECT_TRUE(next->values[task::kKvex].null);
    EXPECT_EQ(rows.count(), 2);
}

} // namespace
