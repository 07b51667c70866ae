/*
 * Checks the data kept beside a task: answer, solution, tags and the sheets it was used on. The
 * helpers open a new connection for each call, so what one writes reaches the next only through
 * the file. Tests set side data or record uses, move tasks to the trash and back, and compare what
 * is read with what was there before. Several also look at the list of tables, because the side
 * tables are made only when there is something to put in them.
 */
#include "store/SideData.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/Trash.h"
#include "store/Usage.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::errorOf;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;

namespace {

class SideDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes tasks 1 and 2 and no side tables, the state in which the tests that list the
        // tables begin.
        createTaskFile(m_file, {{"Найдите x.", 1, 1, std::nullopt}, {"Докажите.", 2, 3, "BM"}});
    }

    // Opened read-only, so reading cannot create a missing side table without failing.
    side::TaskSide read(std::int64_t id) {
        Database database(m_file.string(), Database::Access::ReadOnly);
        return side::read(database, id);
    }

    void change(std::int64_t id, const side::Change& change) {
        Database database(m_file.string(), Database::Access::ReadWrite);
        side::change(database, id, change);
    }

    // The inner query sorts the names before they are joined, so the text can be compared whole.
    // The engine's own sqlite_sequence is part of it.
    std::string tables() {
        return RawDb(m_file).scalar("SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                                    "sqlite_schema WHERE type = 'table' ORDER BY name)");
    }

    // What the old window's Delete does: the task into the trash, in the caller's transaction.
    void deleteTask(std::int64_t id) {
        RawDb window(m_file);
        window.exec("BEGIN IMMEDIATE");
        // A failed move returns from the helper before the COMMIT, so nothing of it is kept in the
        // file.
        ASSERT_EQ(trash::moveToTrash(window.handle(), id), SQLITE_OK);
        window.exec("COMMIT");
    }

    void recordUse(const usage::Sheet& sheet, const backup::Moment& at) {
        Database database(m_file.string(), Database::Access::ReadWrite);
        usage::record(database, sheet, at);
    }

    std::vector<usage::Use> uses(std::int64_t id) {
        Database database(m_file.string(), Database::Access::ReadOnly);
        return usage::Reader(database).of(id);
    }

    // Takes the number of the trash entry, not the ID of the task. Entries count up from 1 in the
    // order of deletion: if task 2 is deleted first, it is entry 1.
    trash::RestoreResult restore(std::int64_t entry) {
        Database database(m_file.string(), Database::Access::ReadWrite);
        return trash::restore(database, {entry});
    }

    TemporaryFolder m_folder;
    std::filesystem::path m_file = m_folder / "Kvex.db";
};

// The tags are listed in the order in which they are read back, which need not be the order they
// were given in.
const side::TaskSide full{"x = 2", "2x = 4, x = 2", {"ОГЭ", "уравнения"}};

backup::Moment at(std::chrono::year_month_day day, int hour) {
    return {day, std::chrono::hh_mm_ss<std::chrono::seconds>(std::chrono::hours(hour))};
}

using namespace std::chrono_literals;
using std::chrono::December;

// Task 1 on two sheets: the second in two variants, where it is the second task of variant 2.
const usage::Sheet firstSheet{"Самостоятельная", " 8 Б ", {{1, 2}}};
const usage::Sheet secondSheet{"Контрольная", "", {{2}, {2, 1}}};
// Variants and places count from 1. The class typed as " 8 Б " is read back without its outer
// blanks but with the inner one.
const std::vector<usage::Use> usesOfOne{
    {"2026-12-10 14:00:00", "Контрольная", "", 2, 2},
    {"2026-12-03 09:00:00", "Самостоятельная", "8 Б", 1, 1},
};

// Records the older sheet first, so reading newest first cannot pass by simply keeping the order
// of insertion. The recorder is passed in because recordUse belongs to the fixture.
void recordBoth(const std::function<void(const usage::Sheet&, const backup::Moment&)>& record) {
    record(firstSheet, at(2026y / December / 3, 9));
    record(secondSheet, at(2026y / December / 10, 14));
}

TEST_F(SideDataTest, WhatIsSetIsReadBackAndAnEmptyTextClearsIt) {
    // The tags go in unsorted and one has blanks around it; full expects them trimmed and in
    // order.
    change(1, {"x = 2", "2x = 4, x = 2", {"уравнения", "  ОГЭ "}, {}});
    EXPECT_EQ(read(1), full);
    EXPECT_EQ(read(2), side::TaskSide{});

    // An empty text clears a field and nullopt leaves it alone, so the solution and the tags must
    // survive this change.
    change(1, {"", std::nullopt, {}, {}});
    EXPECT_EQ(read(1), (side::TaskSide{"", full.solution, full.tags}));
    change(1, {std::nullopt, "", {}, {}});
    // With the answer and the solution both cleared the row itself goes, rather than staying
    // behind empty.
    EXPECT_EQ(RawDb(m_file).scalar("SELECT count(*) FROM KvexAnswer"), "0");
}

// One tag whatever its case or ё, kept as first typed, and removed in any of its forms.
TEST_F(SideDataTest, TagsAreOneInAnyCaseAndWithYoAsYe) {
    // Five spellings make two tags, and the first spelling of each is the one kept.
    change(1, {std::nullopt, std::nullopt, {"Ёлка", "ЕЛКА", "ёлка", "Geometry", "geometry"}, {}});
    EXPECT_EQ(read(1).tags, (std::vector<std::string>{"Geometry", "Ёлка"}));
    // Removing a tag the task does not have is no error.
    change(1, {std::nullopt, std::nullopt, {}, {"елка", "GEOMETRY", "нет такой"}});
    EXPECT_EQ(read(1).tags, std::vector<std::string>{});
    change(2, {std::nullopt, std::nullopt, {"Ёлка"}, {}});
    EXPECT_EQ(read(2).tags, std::vector<std::string>{"Ёлка"}) << "tags belong to one task";
}

TEST_F(SideDataTest, AChangeThatCannotBeMadeChangesNothing) {
    EXPECT_EQ(errorOf<Error>([&] {
                  change(9, {"1", std::nullopt, {}, {}});
              }),
              "в коллекции нет задачи с ID 9");
    EXPECT_EQ(errorOf<Error>([&] { read(9); }), "в коллекции нет задачи с ID 9");
    // The answer and the first tag would be acceptable alone; the blank second tag must stop them
    // too. Its tab counts as a blank to be trimmed, so the message speaks of an empty tag, while
    // the tab inside "a\tb" is reported as a control character.
    EXPECT_EQ(errorOf<Error>([&] {
                  change(1, {"1", std::nullopt, {"a", " \t "}, {}});
              }),
              "метка не может быть пустой");
    EXPECT_EQ(errorOf<Error>([&] {
                  change(1, {"1", std::nullopt, {"a\tb"}, {}});
              }),
              "в метке «a\tb» есть управляющий символ (табуляция, перевод строки)");
    // The refused changes have not even left empty side tables behind.
    EXPECT_EQ(tables(), "Kvex sqlite_sequence");
    EXPECT_EQ(errorOf<Error>([&] {
                  Database database(m_file.string(), Database::Access::ReadWrite);
                  // Task 1 exists and 9 does not, so a change made task by task could already have
                  // tagged task 1 before it failed.
                  side::changeEach(database, {1, 9}, {std::nullopt, std::nullopt, {"a"}, {}});
              }),
              "в коллекции нет задачи с ID 9");
    EXPECT_EQ(tables(), "Kvex sqlite_sequence") << "a change of many is all of them or none";
}

TEST_F(SideDataTest, ReadingAFileWithoutSideTablesLeavesItAsItIs) {
    EXPECT_EQ(read(1), side::TaskSide{});
    EXPECT_EQ(uses(1), std::vector<usage::Use>{});
    deleteTask(2);
    ASSERT_EQ(restore(1).restored.size(), 1U);
    // Deleting adds the trash table alone: a task without side data needs no side tables in the
    // trash either.
    EXPECT_EQ(tables(), "Kvex KvexTrash sqlite_sequence");
}

TEST_F(SideDataTest, UsesAreRecordedPerVariantAndPlaceAndReadNewestFirst) {
    recordBoth([this](const usage::Sheet& sheet, const backup::Moment& moment) {
        recordUse(sheet, moment);
    });
    // Task 1 is missing from variant 1 of the second sheet, so it has one use there, while task 2
    // stands in both variants and gets a row for each.
    EXPECT_EQ(uses(1), usesOfOne);
    EXPECT_EQ(uses(2),
              (std::vector<usage::Use>{{"2026-12-10 14:00:00", "Контрольная", "", 1, 1},
                                       {"2026-12-10 14:00:00", "Контрольная", "", 2, 1},
                                       {"2026-12-03 09:00:00", "Самостоятельная", "8 Б", 1, 2}}));
    // Folded holds the class in the form used for comparing: " 8 Б " becomes "8б". Both tasks of
    // the first sheet have it, hence DISTINCT.
    EXPECT_EQ(RawDb(m_file).scalar("SELECT group_concat(DISTINCT Folded) FROM KvexUsage WHERE "
                                   "Class <> ''"),
              "8б");
    // A task deleted after the sheet was laid out leaves no row behind.
    recordUse({"Лист", "", {{9, 1}}}, at(2026y / December / 11, 8));
    EXPECT_EQ(RawDb(m_file).scalar("SELECT count(*) FROM KvexUsage WHERE ID = 9"), "0");
    // Task 1 keeps its place 2 on the sheet although task 9 before it was left out; places are not
    // closed up.
    EXPECT_EQ(uses(1).front().position, 2);
}

// Blanks inside the name go as well as those around it, so "10 Ё" and "10е" share a key, while the
// letters А and Б still keep two classes apart.
TEST(ClassKey, OneClassInAnyCaseWithYoAndBlanks) {
    EXPECT_EQ(usage::classKey(" 8 Б "), usage::classKey("8б"));
    EXPECT_EQ(usage::classKey("10 Ё"), usage::classKey("10е"));
    EXPECT_NE(usage::classKey("8А"), usage::classKey("8Б"));
}

// The task's answer, solution, tags and uses go into the trash with it and come back with it,
// also under the new ID of a task whose old one was taken meanwhile.
TEST_F(SideDataTest, ADeletedTaskTakesItsSideDataIntoTheTrashAndBack) {
    change(1, {full.answer, full.solution, full.tags, {}});
    // Task 2 has side data of its own, so a move that took too many rows would show in the checks
    // at the end.
    change(2, {"да", std::nullopt, {"другая"}, {}});
    recordBoth([this](const usage::Sheet& sheet, const backup::Moment& moment) {
        recordUse(sheet, moment);
    });
    const std::vector<usage::Use> usesOfTwo = uses(2);
    deleteTask(1);
    {
        RawDb db(m_file);
        EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexAnswer WHERE ID = 1"), "0");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexTag WHERE ID = 1"), "0");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexUsage WHERE ID = 1"), "0");
    }
    // ID 1 is still free, so the task returns under it; the second round below takes that ID away
    // first.
    ASSERT_EQ(restore(1).restored.front().id, 1);
    EXPECT_EQ(read(1), full);
    EXPECT_EQ(uses(1), usesOfOne);

    deleteTask(1);
    // A raw insert takes the ID while the task lies in the trash as entry 2, so the restore has to
    // give it another one.
    RawDb(m_file).exec("INSERT INTO Kvex (ID, Kvex) VALUES (1, 'Другая задача.')");
    const trash::RestoreResult result = restore(2);
    ASSERT_EQ(result.restored.size(), 1U);
    EXPECT_NE(result.restored.front().id, 1);
    EXPECT_EQ(read(result.restored.front().id), full);
    EXPECT_EQ(uses(result.restored.front().id), usesOfOne);
    // The newcomer under ID 1 must not inherit anything from the task that had the number before
    // it.
    EXPECT_EQ(read(1), side::TaskSide{});
    EXPECT_EQ(uses(1), std::vector<usage::Use>{});
    EXPECT_EQ(read(2), (side::TaskSide{"да", "", {"другая"}}));
    EXPECT_EQ(uses(2), usesOfTwo);
    RawDb db(m_file);
    // Restoring moves the rows out of the trash tables; copies left there would belong to no
    // entry.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexTrashAnswer"), "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexTrashTag"), "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexTrashUsage"), "0");
}

// A file with a usage log and no other side table: the uses alone go and come back.
TEST_F(SideDataTest, UsesAloneGoIntoTheTrashAndBack) {
    recordUse(firstSheet, at(2026y / December / 3, 9));
    deleteTask(1);
    // Only the usage log gets a counterpart in the trash. The move and the restore must both cope
    // with the missing answer and tag tables.
    EXPECT_EQ(tables(), "Kvex KvexTrash KvexTrashUsage KvexUsage sqlite_sequence");
    ASSERT_EQ(restore(1).restored.size(), 1U);
    EXPECT_EQ(uses(1), std::vector<usage::Use>{usesOfOne.back()});
}

TEST_F(SideDataTest, EmptyingTheTrashTakesTheSideDataOfItsEntries) {
    change(1, {full.answer, full.solution, full.tags, {}});
    recordUse(firstSheet, at(2026y / December / 3, 9));
    deleteTask(1);
    deleteTask(2);
    Database database(m_file.string(), Database::Access::ReadWrite);
    // Counts entries and not side rows: two tasks were deleted, though only the first had anything
    // beside it.
    ASSERT_EQ(trash::empty(database), 2);
    RawDb db(m_file);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexTrashAnswer"), "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexTrashTag"), "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexTrashUsage"), "0");
}

// Another tool deletes a task from Kvex: its side rows are found, and only removing them removes
// them.
TEST_F(SideDataTest, SideRowsOfTasksGoneAreFoundAndRemoved) {
    // A third task lets each one have a different kind of side data: an answer, a tag and a use.
    // Finding all three IDs then shows that each of these tables is searched.
    RawDb(m_file).insert({"Третья.", 1, 1, std::nullopt});
    change(1, {"1", std::nullopt, {}, {}});
    change(2, {std::nullopt, std::nullopt, {"метка"}, {}});
    recordUse({"Лист", "7А", {{3}}}, at(2026y / December / 3, 9));
    Database database(m_file.string(), Database::Access::ReadWrite);
    EXPECT_EQ(side::orphans(database), std::vector<std::int64_t>{});
    // Deletes past the trash, so nothing moves the side rows along and they stay under IDs that no
    // task has.
    RawDb(m_file).exec("DELETE FROM Kvex");
    EXPECT_EQ(side::orphans(database), (std::vector<std::int64_t>{1, 2, 3}));
    // Asked again because looking must not remove anything; removeOrphans does that and returns
    // the IDs it cleared.
    EXPECT_EQ(side::orphans(database), (std::vector<std::int64_t>{1, 2, 3})) << "found twice";
    EXPECT_EQ(side::removeOrphans(database), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(side::orphans(database), std::vector<std::int64_t>{});
    EXPECT_EQ(RawDb(m_file).scalar("SELECT count(*) FROM KvexUsage"), "0");
}

} // namespace
