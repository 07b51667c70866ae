// The product's schema (store/Schema.h) and the tests' own copy (tests/support/TaskFile.h) are
// written apart on purpose; these tests hold them to the same file contract, compared on the
// files they make rather than on their texts, so that a change to either one fails here.

#include "store/Schema.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using kordemon::testing::createTaskFile;
using kordemon::testing::kTaskTableSchema;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;

namespace {

// What a file shows of its task table, one text per row of each pragma.
struct TableShape {
    std::vector<std::string> table;   // kind, column count, WITHOUT ROWID, STRICT
    std::vector<std::string> columns; // stored order, name, declared type, NOT NULL, default, key
    std::vector<std::string> indexes; // name, unique, origin, partial, key columns in order
    std::vector<std::string> autoincrement; // the key's counter table, there or not

    bool operator==(const TableShape&) const = default;
};

TableShape shapeOf(const std::filesystem::path& file) {
    RawDb db(file);
    TableShape shape;
    shape.table = db.column("SELECT type || '|' || ncol || '|' || wr || '|' || strict "
                            "FROM pragma_table_list('Kvex') WHERE schema = 'main'");
    shape.columns = db.column("SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || "
                              "'|' || ifnull(dflt_value, 'none') || '|' || pk "
                              "FROM pragma_table_info('Kvex') ORDER BY cid");
    shape.indexes = db.column(
        "SELECT list.name || '|' || list.\"unique\" || '|' || list.origin || '|' || list.partial "
        "|| '|' || (SELECT group_concat(name || ' ' || \"desc\" || ' ' || coll, ',') FROM "
        "(SELECT * FROM pragma_index_xinfo(list.name) WHERE key ORDER BY seqno)) "
        "FROM pragma_index_list('Kvex') AS list ORDER BY list.name");
    // The engine adds its counter table with the first AUTOINCREMENT table; Kvex is the only table.
    shape.autoincrement =
        db.column("SELECT type FROM sqlite_schema WHERE name = 'sqlite_sequence'");
    return shape;
}

TableShape shapeOfSchema(const std::filesystem::path& file, const std::string& schema) {
    RawDb(file).exec(schema);
    return shapeOf(file);
}

TEST(SchemaContractTest, ProductSchemaAndTestCopyMakeTheSameTable) {
    const TemporaryFolder folder;
    const TableShape product = shapeOfSchema(folder / "product.db", kordemon::taskTableSchema);
    createTaskFile(folder / "tests.db");
    const TableShape tests = shapeOf(folder / "tests.db");

    EXPECT_EQ(product.table, tests.table);
    EXPECT_EQ(product.columns, tests.columns);
    EXPECT_EQ(product.indexes, tests.indexes);
    EXPECT_EQ(product.autoincrement, tests.autoincrement);
}

// A change to one copy that the other does not follow, each of a kind the comparison must see.
struct Change {
    const char* name;
    const char* from;
    const char* to;
};

class SchemaChangeTest : public ::testing::TestWithParam<Change> {};

TEST_P(SchemaChangeTest, IsCaughtByTheComparison) {
    const Change change = GetParam();
    std::string changed = kTaskTableSchema;
    const auto at = changed.find(change.from);
    ASSERT_NE(at, std::string::npos) << change.from << " is not in the tests' copy";
    changed.replace(at, std::string(change.from).size(), change.to);

    const TemporaryFolder folder;
    createTaskFile(folder / "tests.db");
    EXPECT_FALSE(shapeOfSchema(folder / "changed.db", changed) == shapeOf(folder / "tests.db"))
        << changed;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SchemaChangeTest,
    ::testing::Values(Change{"DeclaredType", "Level SMALLINT", "Level INTEGER"},
                      Change{"NoAutoincrement", " AUTOINCREMENT", ""},
                      Change{"ColumnOrder", "Pr SMALLINT, Dec BLOB", "Dec BLOB, Pr SMALLINT"},
                      Change{"NotNull", "Kvex TEXT", "Kvex TEXT NOT NULL"},
                      Change{"Default", "Level SMALLINT", "Level SMALLINT DEFAULT 1"},
                      Change{"ExtraColumn", "Dec BLOB", "Dec BLOB, Extra TEXT"},
                      Change{"MissingIndex", "CREATE INDEX KvexPr ON Kvex(Pr);", ""},
                      Change{"IndexedColumn", "KvexPr ON Kvex(Pr)", "KvexPr ON Kvex(Level)"},
                      Change{"UniqueIndex", "CREATE INDEX KvexLevel",
                             "CREATE UNIQUE INDEX KvexLevel"},
                      Change{"DescendingIndex", "Kvex(Level)", "Kvex(Level DESC)"},
                      Change{"PartialIndex", "Kvex(Pr);", "Kvex(Pr) WHERE Pr > 0;"}),
    kordemon::testing::RowName());

} // namespace
