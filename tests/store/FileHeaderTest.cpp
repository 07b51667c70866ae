// The file header's application id and format version are kvexdb's to write: a file made by
// another program keeps its header through everything the program does with it.

#include "store/Table.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;

namespace {

struct ForeignHeader {
    const char* name;
    int applicationId;
    int userVersion;
};

class FileHeaderTest : public ::testing::TestWithParam<ForeignHeader> {};

TEST_P(FileHeaderTest, OpeningAndEditingAForeignFileLeavesItsHeaderAlone) {
    const TemporaryFolder temporary;
    const std::filesystem::path file = temporary.path() / "Kvex.db";
    createTaskFile(file, {{"first", 1, 1, {}}, {"second", 2, 7, {}}});
    const ForeignHeader header = GetParam();
    RawDb(file).exec("PRAGMA application_id = " + std::to_string(header.applicationId) +
                     "; PRAGMA user_version = " + std::to_string(header.userVersion));

    TTable table;
    table.setTableName(file.string());
    table.Open();
    // Covers the three kinds of write: the first task is edited, a third is inserted, and then the
    // first is deleted.
    table.Edit();
    table.Level().setAsInteger(5);
    table.Post();
    table.Insert();
    table.Kvex().setAsString("new");
    table.Post();
    table.First();
    table.Delete();
    table.Refresh();
    table.Close();

    // A new connection, opened after Close, reads what is really in the file.
    RawDb db(file);
    EXPECT_EQ(db.scalar("PRAGMA application_id"), std::to_string(header.applicationId));
    EXPECT_EQ(db.scalar("PRAGMA user_version"), std::to_string(header.userVersion));
    // Without this check the header would also pass if no edit had reached the file.
    EXPECT_EQ(db.scalar("SELECT group_concat(Kvex, ',') FROM Kvex"), "second,new")
        << "the edits themselves were stored";
}

// Zero is SQLite's default for both fields, so the first case shows that an unmarked file stays
// unmarked. The second uses two different non-zero numbers, so overwriting, clearing or swapping
// them would show.
INSTANTIATE_TEST_SUITE_P(Headers, FileHeaderTest,
                         ::testing::Values(ForeignHeader{"Unmarked", 0, 0},
                                           ForeignHeader{"AnotherProgramsMark", 42, 7}),
                         kordemon::testing::RowName());

} // namespace
