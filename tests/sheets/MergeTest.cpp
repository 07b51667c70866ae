// Bringing tasks in from another collection or the old program's table, and handing chosen tasks
// over, on real files: every field read back with SQLite directly.
#include "sheets/Merge.h"
#include "sheets/SheetError.h"
#include "store/Database.h"
#include "store/SideData.h"
#include "store/TextCodec.h"
#include "store/Usage.h"
#include "tests/paradox/OldTasks.h"
#include "tests/paradox/ParadoxBuilder.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kordemon::testing {
namespace {

namespace fs = std::filesystem;
using sheets::exportTasks;
using sheets::Failure;
using sheets::mergeInto;
using sheets::MergeSummary;

// A stored task with its ID; an empty optional is a NULL field.
struct Stored {
    std::int64_t id;
    std::optional<std::string> kvex;
    std::optional<int> level;
    std::optional<int> pr;
    std::optional<std::string> dec;
};

// Stores the wording as the bytes given: text that is no UTF-8 is stored as other tools store it.
void put(RawDb& db, const Stored& task) {
    // A parameter that is not bound reads as NULL in SQLite, so an empty optional just skips its
    // bind call and the field is stored as NULL.
    const RawStatement insert =
        db.prepare("INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* raw = insert.get();
    sqlite3_bind_int64(raw, 1, task.id);
    // The length is passed and nothing checks the encoding, so bytes in another code page go in
    // unchanged. SQLITE_TRANSIENT makes SQLite copy them.
    if (task.kvex)
        sqlite3_bind_text(raw, 2, task.kvex->data(), int(task.kvex->size()), SQLITE_TRANSIENT);
    if (task.level)
        sqlite3_bind_int(raw, 3, *task.level);
    if (task.pr)
        sqlite3_bind_int(raw, 4, *task.pr);
    // An empty string has a non-null data pointer, so it is stored as a blob of zero length, which
    // is not the same as NULL.
    if (task.dec)
        sqlite3_bind_blob(raw, 5, task.dec->data(), int(task.dec->size()), SQLITE_TRANSIENT);
    // An INSERT returns no rows, so any result but SQLITE_DONE means the task was not stored. The
    // throw ends the test there, before it can compare against incomplete data.
    if (sqlite3_step(raw) != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db.handle()));
}

// Builds a task file whose tasks have exactly the IDs given, so a test can set up collisions and
// gaps between two files. The tasks go in one by one through put().
void makeCollection(const fs::path& path, const std::vector<Stored>& tasks) {
    createTaskFile(path);
    RawDb db(path);
    for (const Stored& task : tasks)
        put(db, task);
}

// Every task as one line "ID|Kvex|Level|Pr|hex(Dec)", in ID order.
std::vector<std::string> rows(const fs::path& path) {
    RawDb db(path, SQLITE_OPEN_READONLY);
    // In SQL, joining text with NULL gives NULL, so each field that may be missing is replaced by
    // the word 'NULL' first; otherwise one empty field would lose the whole line. Dec needs the
    // CASE because hex(NULL) is an empty text, just like hex of an empty blob. The line ends with
    // the storage type of the wording, so "1|Найдите угол.|2|1|NULL|text" also says that the
    // wording is text and not a blob.
    return db.column("SELECT ID || '|' || coalesce(Kvex, 'NULL') || '|' || coalesce(Level, "
                     "'NULL') || '|' || coalesce(Pr, 'NULL') || '|' || CASE WHEN Dec IS NULL THEN "
                     "'NULL' ELSE hex(Dec) END || '|' || typeof(Kvex) FROM Kvex ORDER BY ID");
}

// Gives the same upper-case digits as SQLite's hex(), so expected rows can be built from the
// picture constants. The byte 0x4D becomes "4D": 0x4D >> 4 is 4 and 0x4D & 15 is 13, the digit D.
// The loop variable is unsigned because a negative char would index before the digits.
std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes)
        text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

// The side tables the file has, as "KvexAnswer KvexTag", or nothing.
std::string sideTables(const fs::path& path) {
    RawDb db(path, SQLITE_OPEN_READONLY);
    // The inner ORDER BY fixes the order of the names, and coalesce turns the NULL that
    // group_concat gives for no rows into an empty text.
    return db.scalar("SELECT coalesce(group_concat(name, ' '), '') FROM (SELECT name FROM "
                     "sqlite_schema WHERE name IN ('KvexAnswer', 'KvexTag') ORDER BY name)");
}

// The tags are passed as tags to add, so a second call for the same task would add to its tags and
// not replace them. The connection is local and is gone before the caller opens the file again.
void setSide(const fs::path& path, std::int64_t id, const side::TaskSide& wanted) {
    Database db(path.string(), Database::Access::ReadWrite);
    side::Change change;
    change.answer = wanted.answer;
    change.solution = wanted.solution;
    change.addTags = wanted.tags;
    side::change(db, id, change);
}

side::TaskSide sideOf(const fs::path& path, std::int64_t id) {
    Database db(path.string(), Database::Access::ReadOnly);
    return side::read(db, id);
}

// The length is given because the text has a zero byte in it, where a plain C string would end
// after "BM". Both constants are 11 bytes long and differ in the fourth byte alone, so telling
// them apart takes a comparison of the content past the zero.
const std::string picture("BM\0\x01picture", 11);
const std::string otherPicture("BM\0\x02picture", 11);

class MergeTest : public ::testing::Test {
protected:
    fs::path collection() const { return m_folder / "Kvex.db"; }
    fs::path source() const { return m_folder / "colleague.db"; }

    // GoogleTest makes a new fixture for each test, so each one starts with these two tasks and no
    // side data. Task 1 has no picture and task 2 has one, which gives the duplicate checks both
    // kinds. Pointing XDG_CACHE_HOME into the test's folder keeps code that follows this variable
    // out of the user's own cache.
    void SetUp() override {
        makeCollection(collection(), {{1, "Найдите угол.", 2, 1, std::nullopt},
                                      {2, "Постройте треугольник.", 3, 2, picture}});
        ::setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
    }

    // Returns how many tasks of the source were taken before the merge stopped.
    std::size_t expectRefused(const fs::path& from, const std::string& reason) {
        // The whole file is compared byte by byte, so even a change that leaves the tasks alike,
        // such as a rewritten header or a new empty table, fails the test.
        const std::string before = readFile(collection());
        std::size_t taken = 0;
        try {
            // The callback stores the latest count, which still stands after the exception has
            // left mergeInto. It stays 0 if the merge is refused before it takes a task.
            mergeInto(collection(), from, [&](std::size_t done, std::size_t) { taken = done; });
            ADD_FAILURE() << "merged";
        } catch (const Failure& e) {
            // The reason is searched for as part of the message, so the cases name just the words
            // that matter and not the paths around them.
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(collection()), before);
        // SQLite keeps its rollback journal under this name. One left behind would mean an
        // unfinished transaction that the next program to open the collection has to roll back.
        EXPECT_FALSE(fs::exists(collection().string() + "-journal"));
        return taken;
    }

    TemporaryFolder m_folder;
};

TEST_F(MergeTest, KeepsFreeIdsRenumbersTakenOnesAndSkipsExactDuplicates) {
    const std::string cp1251Wording =
        "\xcd\xe0\xe9\xe4\xe8\xf2\xe5 \xf3\xe3\xee\xeb."; // Найдите угол.
    makeCollection(source(),
                   {{1, cp1251Wording, 5, 5, std::nullopt},       // the same wording once decoded
                    {2, "Докажите.", 1, 3, otherPicture},         // ID taken: a new one
                    {7, "Постройте треугольник.", 3, 2, picture}, // duplicate under another ID
                    {8, "Постройте треугольник.", 3, 2, std::nullopt}, // the picture differs
                    {9, "Решите уравнение.", 4, 6, std::nullopt},
                    {10, "Решите уравнение.", 1, 1, std::nullopt}, // duplicate inside the source
                    {11, "Докажите.", 1, 3, otherPicture}});       // duplicate of one renumbered
    // The bytes are kept so that the end of the test can show that the merge reads the source
    // without writing to it.
    const std::string sourceBefore = readFile(source());
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const MergeSummary summary =
        mergeInto(collection(), source(),
                  [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });
    // Tasks 2, 8 and 9 are added. Tasks 1, 7, 10 and 11 are duplicates: wording and picture
    // decide, since 1 differs from the collection's task in level and Pr, and 10 differs from 9 in
    // the same way.
    EXPECT_EQ(summary.added, 3u);
    EXPECT_EQ(summary.renumbered, 1u);
    EXPECT_EQ(summary.duplicates, 4u);
    // Progress is reported for skipped duplicates too, so seven source tasks give seven calls and
    // the last one is 7 of 7.
    EXPECT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress.back(), std::make_pair(std::size_t(7), std::size_t(7)));
    // The source's task 2 becomes 10, one past the highest ID kept, which is 9. The source's own
    // 10 and 11 are skipped as duplicates and so do not hold their numbers.
    EXPECT_EQ(rows(collection()), (std::vector<std::string>{
                                      "1|Найдите угол.|2|1|NULL|text",
                                      "2|Постройте треугольник.|3|2|" + hex(picture) + "|text",
                                      "8|Постройте треугольник.|3|2|NULL|text",
                                      "9|Решите уравнение.|4|6|NULL|text",
                                      "10|Докажите.|1|3|" + hex(otherPicture) + "|text",
                                  }));
    EXPECT_EQ(readFile(source()), sourceBefore);
    // No task in either file has side data, so the merge must not leave empty side tables behind.
    EXPECT_EQ(sideTables(collection()), "");
}

// Each task's answer, solution and tags come with it, under its new ID where it was renumbered;
// a skipped duplicate adds only what the task there lacks, and rows left under a free ID by a
// task that another tool deleted do not stick to the task that takes the ID.
TEST_F(MergeTest, SideDataComeWithTheirTasksAndDuplicatesOnlyFillGaps) {
    setSide(collection(), 2, {"старый", "", {"Углы"}});
    // This row has no task 9 behind it. It is inserted after setSide() because a new task file has
    // no KvexTag table until side data are stored.
    RawDb(collection()).exec("INSERT INTO KvexTag (ID, Folded, Tag) VALUES (9, 'чужая', 'чужая')");
    {
        // A task 9 that was on a sheet, then deleted by another tool: its uses stay behind.
        RawDb(collection())
            .exec("INSERT INTO Kvex (ID, Kvex, Level, Pr) VALUES (9, 'чужая', 1, 1)");
        // The inner block closes this connection before the merge starts, so nothing in the test
        // holds the collection open while it is written.
        Database database(collection().string(), Database::Access::ReadWrite);
        using namespace std::chrono;
        usage::record(database, {"Чужой лист", "8Б", {{9}}},
                      backup::Moment{year(2026) / December / 1, hh_mm_ss<seconds>(hours(9))});
        RawDb(collection()).exec("DELETE FROM Kvex WHERE ID = 9");
    }
    makeCollection(source(), {{2, "Докажите.", 1, 3, std::nullopt},         // its ID taken
                              {7, "Постройте треугольник.", 3, 2, picture}, // the collection's 2
                              {9, "Решите уравнение.", 4, 6, std::nullopt}, // keeps its ID
                              {11, "Докажите.", 1, 3, std::nullopt},        // the one renumbered
                              {12, "Без ответа.", 1, 1, std::nullopt}});
    setSide(source(), 2, {"ответ Д", "", {"ОГЭ"}});
    setSide(source(), 7, {"новый", "решение коллеги", {"углы", "Построение"}});
    setSide(source(), 9, {"x = 3", "Разложим.", {"Уравнения", "огэ"}});
    setSide(source(), 11, {"другой", "решение 11", {"Доказательство"}});

    const MergeSummary summary = mergeInto(collection(), source());
    // Task 2 of the source is the renumbered one; 7 matches the collection's 2, and 11 matches the
    // source's own 2.
    EXPECT_EQ(summary.renumbered, 1u);
    EXPECT_EQ(summary.duplicates, 2u);
    // Task 2 keeps its answer "старый" and gains the missing solution; "углы" equals its tag
    // "Углы" apart from case, so just "Построение" is new. Task 9 has its own tags and not the
    // leftover "чужая"; "огэ" before "Уравнения" shows an order that ignores case. Source task 2
    // becomes 13, one past the kept 12, keeps its answer "ответ Д" and takes the solution and the
    // further tag from its duplicate 11.
    const struct {
        std::int64_t id;
        side::TaskSide expected;
    } cases[] = {
        {2, {"старый", "решение коллеги", {"Построение", "Углы"}}},
        {9, {"x = 3", "Разложим.", {"огэ", "Уравнения"}}},
        {13, {"ответ Д", "решение 11", {"Доказательство", "ОГЭ"}}},
        {12, {}},
        {1, {}},
    };
    for (const auto& task : cases)
        EXPECT_EQ(sideOf(collection(), task.id), task.expected) << task.id;
    Database database(collection().string(), Database::Access::ReadOnly);
    // The uses recorded for the deleted task 9 must not count as uses of the task that now has
    // this ID.
    EXPECT_TRUE(usage::Reader(database).of(9).empty());
}

// An export takes the side data of exactly the tasks it writes; with none among them, the new
// file has no side tables, as a collection of the old layout.
TEST_F(MergeTest, ExportCarriesTheChosenTasksSideDataAndMakesTablesOnlyForThem) {
    setSide(collection(), 2, {"12 см", "По теореме Пифагора.", {"ОГЭ", "Ромб"}});
    const fs::path both = m_folder / "both.db";
    // Task 1 has no side data, so this export mixes a task with them and one without; the second
    // export below takes task 1 alone.
    exportTasks(collection(), {2, 1}, both);
    EXPECT_EQ(sideOf(both, 2), sideOf(collection(), 2));
    EXPECT_EQ(sideOf(both, 1), side::TaskSide());

    const fs::path plain = m_folder / "plain.db";
    exportTasks(collection(), {1}, plain);
    EXPECT_EQ(sideTables(plain), "");
    EXPECT_EQ(sideTables(both), "KvexAnswer KvexTag");
}

// A merged task comes over as its collection stores it: a wording in another code page is not
// rewritten, nor is a level stored as text.
TEST_F(MergeTest, TasksOfACollectionComeOverByteForByte) {
    makeCollection(source(), {{5, "\xcf\xf0\xe8\xec\xe5\xf0", std::nullopt, 4, ""}});
    // Stored holds the level as a number, so a level that is text has to be written with plain
    // SQL.
    RawDb(source()).exec("UPDATE Kvex SET Level = 'x' WHERE ID = 5");
    EXPECT_EQ(mergeInto(collection(), source()).added, 1u);
    RawDb db(collection());
    // One text shows four things: the six bytes of the wording unchanged, the level still text,
    // its value 'x', and the empty picture still a blob and not NULL.
    EXPECT_EQ(db.scalar("SELECT hex(Kvex) || typeof(Level) || Level || typeof(Dec) FROM Kvex "
                        "WHERE ID = 5"),
              "CFF0E8ECE5F0textxblob");
}

TEST_F(MergeTest, RefusesWhatItCannotMergeAndChangesNothing) {
    writeFile(m_folder / "notes.txt", "не коллекция и не таблица\n");
    // The link is another path to the same file, so comparing the two paths as text would not
    // notice that the collection is being merged into itself.
    fs::create_symlink(collection(), m_folder / "link.db");
    const struct {
        fs::path from;
        std::string reason;
    } cases[] = {
        {collection(), "это сама коллекция"},
        {m_folder / "link.db", "это сама коллекция"},
        {m_folder / "gone.db", "не найден"},
        {m_folder / "notes.txt", "не коллекция задач и не таблица старой программы"},
    };
    for (const auto& given : cases) {
        SCOPED_TRACE(given.from);
        expectRefused(given.from, given.reason);
    }
}

TEST_F(MergeTest, ACollectionAnotherProgramWritesIsCalledBusy) {
    makeCollection(source(), {{5, "Докажите.", 1, 3, std::nullopt}});
    RawDb writer(collection());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, before anything is changed. The writer
    // lives until the end of the test, so the lock is held during the whole merge attempt.
    writer.exec("BEGIN IMMEDIATE");
    expectRefused(source(), "занята");
}

TEST_F(MergeTest, ASourceDamagedMidWayLeavesTheCollectionAsItWas) {
    // The last pages of a collection overwritten: the pictures of its last tasks are lost, the
    // first ones read well.
    createTaskFile(source());
    {
        RawDb db(source());
        db.exec("BEGIN");
        // Fifty tasks with pictures of 6000 bytes make a file of over 300,000 bytes, so the 8192
        // bytes overwritten below are a small part at its end and most tasks stay readable.
        for (int id = 10; id < 60; ++id)
            put(db, {id, "Задача " + std::to_string(id), 1, 1, std::string(6000, char(id))});
        db.exec("COMMIT");
    }
    std::string damaged = readFile(source());
    std::fill(damaged.end() - 8192, damaged.end(), '\xff');
    writeFile(source(), damaged);
    // A count above zero proves that tasks had already been taken when the damage was met, so the
    // unchanged collection is the result of undoing a merge and not of refusing it at the start.
    EXPECT_GT(expectRefused(source(), "не добавлены"), 0u);

    const std::vector<OldRecord> tasks = sampleOldTasks();
    const ParadoxFiles files = buildParadoxTable(tasks);
    files.write(m_folder / "Old.db");
    // The pictures are in the .MB file beside the table. With half of it cut off the table still
    // opens and the first tasks can be read, so this merge too stops in the middle.
    fs::resize_file(m_folder / "Old.MB", files.blobs.size() / 2);
    EXPECT_GT(expectRefused(m_folder / "Old.db", "таблица старой программы"), 0u);
}

TEST_F(MergeTest, BringsTheOldProgramsTableInDecodedAndOnlyOnce) {
    // A collection without tasks leaves each old ID free, so the loop below can look each task up
    // under the ID it had in the old table.
    const fs::path emptyCollection = m_folder / "empty.db";
    createTaskFile(emptyCollection);
    const std::vector<OldRecord> tasks = sampleOldTasks();
    buildParadoxTable(tasks).write(m_folder / "Old.db");

    MergeSummary summary = mergeInto(emptyCollection, m_folder / "Old.db");
    EXPECT_EQ(summary.added, tasks.size());
    EXPECT_EQ(summary.duplicates, 0u);
    RawDb db(emptyCollection);
    for (const OldRecord& task : tasks) {
        SCOPED_TRACE(*task.id);
        const RawStatement read = db.prepare("SELECT Kvex, Level, Pr, Dec FROM Kvex WHERE ID = " +
                                             std::to_string(*task.id));
        ASSERT_EQ(sqlite3_step(read.get()), SQLITE_ROW);
        // NULL is asked for first, so a missing field stays apart from an empty one. Reading an
        // integer column as bytes makes SQLite convert it to text, so a level of 3 comes back as
        // "3" and is compared with std::to_string.
        const auto bytes = [&](int column) -> std::optional<std::string> {
            if (sqlite3_column_type(read.get(), column) == SQLITE_NULL)
                return std::nullopt;
            return std::string(static_cast<const char*>(sqlite3_column_blob(read.get(), column)),
                               std::size_t(sqlite3_column_bytes(read.get(), column)));
        };
        EXPECT_EQ(bytes(0), task.text
                                ? std::optional(codePageToUtf8(*task.text, CodePage::Windows1251))
                                : std::nullopt);
        EXPECT_EQ(bytes(1), task.level ? std::optional(std::to_string(*task.level)) : std::nullopt);
        EXPECT_EQ(bytes(2), task.subjectCode ? std::optional(std::to_string(*task.subjectCode))
                                             : std::nullopt);
        EXPECT_EQ(bytes(3), task.picture);
    }

    // The second merge must find each task again, though the collection holds the wording as UTF-8
    // and the table holds it in Windows-1251. It works only if the comparison is made on decoded
    // text.
    summary = mergeInto(emptyCollection, m_folder / "Old.db");
    EXPECT_EQ(summary.added, 0u);
    EXPECT_EQ(summary.duplicates, tasks.size());
}

TEST_F(MergeTest, ExportWritesExactlyTheChosenTasksUnderTheirIds) {
    // Plain SQL makes a task with unusual storage: the wording a blob, the level a text, Pr NULL
    // and the picture an empty blob.
    RawDb(collection())
        .exec("INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) VALUES "
              "(40, CAST(X'CFF0E8ECE5F0' AS BLOB), 'x', NULL, X'')");
    const fs::path handedOver = m_folder / "for-colleague.db";
    // ID 40 is asked for twice and must be written once.
    exportTasks(collection(), {40, 2, 40}, handedOver);

    const std::vector<std::string> all = rows(collection());
    // The collection's rows are 1, 2 and 40 in ID order, so the places 1 and 2 of the list are the
    // two tasks chosen.
    EXPECT_EQ(rows(handedOver), (std::vector<std::string>{all[1], all[2]}));
    RawDb db(handedOver, SQLITE_OPEN_READONLY);
    EXPECT_EQ(db.scalar("SELECT typeof(Kvex) || typeof(Level) || typeof(Dec) FROM Kvex "
                        "WHERE ID = 40"),
              "blobtextblob");
    // The new file must carry the application ID and layout version in its header, as well as the
    // rows. SQLite gives the number in decimal, so the hexadecimal constant is converted the same
    // way.
    EXPECT_EQ(db.scalar("PRAGMA application_id"), std::to_string(0x4B764462));
    EXPECT_EQ(db.scalar("PRAGMA user_version"), "1");
}

TEST_F(MergeTest, ExportRefusesAnExistingFileAndIdsTheCollectionLacks) {
    const fs::path existing = m_folder / "existing.db";
    writeFile(existing, "a colleague's file");
    EXPECT_THROW(exportTasks(collection(), {1}, existing), Failure);
    EXPECT_EQ(readFile(existing), "a colleague's file");

    const fs::path handedOver = m_folder / "for-colleague.db";
    try {
        // Task 1 exists and 99 does not. The export must fail as a whole, name just the missing
        // ID, and leave no file with task 1 alone in it.
        exportTasks(collection(), {1, 99}, handedOver);
        ADD_FAILURE() << "exported";
    } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "в коллекции нет задач с ID 99");
    }
    EXPECT_FALSE(fs::exists(handedOver));
}

} // namespace
} // namespace kordemon::testing
