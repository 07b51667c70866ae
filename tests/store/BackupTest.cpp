/*
 * Exercises backups from the name of a snapshot to its restoration. The name and rotation tests
 * work on strings and dates alone, with a set of names standing for the folder. The others build
 * real SQLite files in a temporary folder, take or read snapshots, and then look both at the rows
 * and at which files are left in the folder. Some run against a writer at work, in a forked
 * process, a thread or a second connection, because a copy must hold whole transactions only. The
 * restore tests start from a collection whose snapshot was taken before it changed.
 */
#include "store/Backup.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kordemon;
using namespace std::chrono;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

backup::Moment at(int year, unsigned month, unsigned day, int hour) {
    return {
        year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)},
        hh_mm_ss<seconds>(hours(hour))};
}

TEST(SnapshotName, CarriesTheLocalMomentAndIsReadBack) {
    const fs::path file = "/data/Kvex.db";
    // One-digit values show the zero padding: 7 h, 5 min and 9 s must become 070509. Fixed widths
    // also make the names sort by time.
    const backup::Moment moment{year_month_day{2026y, December, 6d},
                                hh_mm_ss<seconds>(hours(7) + minutes(5) + seconds(9))};
    const std::string name = backup::snapshotName(file, moment);
    EXPECT_EQ(name, "Kvex-2026-12-06-070509.db");
    const auto read = backup::snapshotMoment(file, name);
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->day, moment.day);
    // hh_mm_ss has no equality operator, so the times are compared as durations since midnight.
    EXPECT_EQ(read->time.to_duration(), moment.time.to_duration());
    EXPECT_EQ(backup::backupFolder(file), fs::path("/data/backups"));
}

// Each row: a file name beside the task table that is not one of its snapshots.
struct NotASnapshotCase {
    const char* name;
    const char* file;
};

void PrintTo(const NotASnapshotCase& c, std::ostream* out) {
    *out << c.name;
}

class NotASnapshot : public ::testing::TestWithParam<NotASnapshotCase> {};

TEST_P(NotASnapshot, HasNoMoment) {
    EXPECT_FALSE(backup::snapshotMoment("Kvex.db", GetParam().file));
}

// Several rows have the right length and shape but no real moment: 30 February, or 246000 read as
// hour 24, minute 60. "+026" fills the four places of the year with something a lenient number
// parser would accept, so the digits themselves must be checked.
INSTANTIATE_TEST_SUITE_P(
    SnapshotName, NotASnapshot,
    ::testing::Values(NotASnapshotCase{"TheTableItself", "Kvex.db"},
                      NotASnapshotCase{"AnotherTable", "Other-2026-12-06-070509.db"},
                      NotASnapshotCase{"Month13", "Kvex-2026-13-06-070509.db"},
                      NotASnapshotCase{"February30", "Kvex-2026-02-30-070509.db"},
                      NotASnapshotCase{"Hour24Minute60", "Kvex-2026-12-06-246000.db"},
                      NotASnapshotCase{"MoreAfterTheName", "Kvex-2026-12-06-070509.db.bak"},
                      NotASnapshotCase{"TemporaryCopy", ".Kvex-2026-12-06-070509.db.Ab12Cd"},
                      NotASnapshotCase{"LetterInTheTime", "Kvex-2026-12-06-07050x.db"},
                      NotASnapshotCase{"SignInTheYear", "Kvex-+026-12-06-070509.db"}),
    kordemon::testing::RowName());

// A start of the day as the wrapper makes it: the snapshot is written into the folder's names,
// then rotation removes what it removes. Returns the name written.
std::string startAndRotate(const fs::path& file, std::set<std::string>& folder,
                           const backup::Moment& moment) {
    const std::string written = backup::snapshotName(file, moment);
    // The new name joins the folder before rotation is worked out, so it counts among the days and
    // weeks. It is also passed on its own, which lets rotation spare it even when its date is not
    // the newest.
    folder.insert(written);
    for (const std::string& name : backup::namesToRemove(
             file, std::vector<std::string>(folder.begin(), folder.end()), written))
        folder.erase(name);
    return written;
}

// Two months of starts, with days without a start and a day with two, rotated after each one
// as the start-up wrapper does.
TEST(Rotation, KeepsTheLatestSevenDaysAndEightWeeks) {
    const fs::path file = "Kvex.db";
    // None of these is a snapshot of Kvex.db: a note, another table's snapshot and a temporary
    // copy. All three must outlast every rotation, though two carry dates older than what is kept.
    std::set<std::string> folder{"notes.txt", "Other-2026-10-01-080000.db",
                                 ".Kvex-2026-10-01-080000.db.x1Y2z3"};
    const auto start = [&](backup::Moment moment) { startAndRotate(file, folder, moment); };
    // sys_days counts single days, so adding one steps over the end of a month, which a
    // year_month_day cannot do by itself.
    for (sys_days day = sys_days(2026y / October / 1); day <= sys_days(2026y / November / 30);
         day += days(1)) {
        const year_month_day date(day);
        const bool away = date == 2026y / November / 10 || date == 2026y / November / 11 ||
                          date == 2026y / November / 12 || date == 2026y / November / 25;
        if (!away)
            start({date, hh_mm_ss<seconds>(hours(8))});
        // A second start on the same day, at 20:00. Only the later snapshot of that day may stay,
        // and the two together use up one of the seven days.
        if (date == 2026y / November / 28)
            start(at(2026, 11, 28, 20));
    }
    // 30 November 2026 is a Monday, and weeks run from Monday to Sunday. The 25th had no start, so
    // seven days reach back to the 23rd. The eight weeks are those of 30 and 23 November, covered
    // by the days, and six earlier ones kept by their Sundays, from 22 November down to 18
    // October.
    const std::set<std::string> expected{
        "notes.txt",
        "Other-2026-10-01-080000.db",
        ".Kvex-2026-10-01-080000.db.x1Y2z3",
        // the latest seven days with a start
        "Kvex-2026-11-30-080000.db",
        "Kvex-2026-11-29-080000.db",
        "Kvex-2026-11-28-200000.db",
        "Kvex-2026-11-27-080000.db",
        "Kvex-2026-11-26-080000.db",
        "Kvex-2026-11-24-080000.db",
        "Kvex-2026-11-23-080000.db",
        // the newest of each earlier week, eight weeks in all (two of them among the days)
        "Kvex-2026-11-22-080000.db",
        "Kvex-2026-11-15-080000.db",
        "Kvex-2026-11-08-080000.db",
        "Kvex-2026-11-01-080000.db",
        "Kvex-2026-10-25-080000.db",
        "Kvex-2026-10-18-080000.db",
    };
    EXPECT_EQ(folder, expected);
}

// A clock set back (a dead battery) names each new snapshot years before the others: each one
// still stays, as the newest, and the history before the jump keeps its latest days and weeks.
TEST(Rotation, AClockSetBackNeverRemovesTheSnapshotJustWritten) {
    const fs::path file = "Kvex.db";
    std::set<std::string> folder;
    const auto start = [&](backup::Moment moment) { return startAndRotate(file, folder, moment); };
    for (sys_days day = sys_days(2026y / October / 1); day <= sys_days(2026y / November / 30);
         day += days(1))
        start({year_month_day(day), hh_mm_ss<seconds>(hours(8))});
    for (unsigned day = 1; day <= 3; ++day) {
        // Dated 2020, the new name sorts before all the names of 2026. By date alone it would be
        // the first to go, so the check comes right after each start.
        const std::string written = start(at(2020, 1, day, 8));
        EXPECT_TRUE(folder.count(written)) << written;
    }
    EXPECT_TRUE(folder.count("Kvex-2026-11-30-080000.db"));
    // 25 November is a Wednesday, held only as one of the latest seven days (24 to 30). 25 October
    // is a Sunday far outside them, held only as the newest of its week. Together the two lines
    // check both rules.
    EXPECT_TRUE(folder.count("Kvex-2026-11-25-080000.db"));
    EXPECT_TRUE(folder.count("Kvex-2026-10-25-080000.db"));
}

// ---------------------------------------------------------------------------------------------
// Which files are snapshots

// Each row: a file in the folder under a snapshot's name, and whether it is one of ours.
struct SnapshotContentCase {
    const char* name;
    // Writes the file at the given path, already under a snapshot's name, so that only the content
    // can decide the outcome.
    std::function<void(const fs::path&)> make;
    bool ours;
};

void PrintTo(const SnapshotContentCase& c, std::ostream* out) {
    *out << c.name;
}

class SnapshotContent : public ::testing::TestWithParam<SnapshotContentCase> {};

// Rotation removes files; only a copy of a collection is ever among them, never a file of the
// teacher's that merely carries such a name.
TEST_P(SnapshotContent, DecidesWhetherRotationMayRemoveIt) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    const fs::path folder = backup::backupFolder(file);
    fs::create_directories(folder);
    const std::string name = "Kvex-2026-01-05-120000.db";
    GetParam().make(folder / name);

    const std::vector<std::string> found = backup::snapshotsIn(file, folder);
    EXPECT_EQ(found, GetParam().ours ? std::vector<std::string>{name} : std::vector<std::string>{});
    // Opening a database in WAL mode can create -wal and -shm files next to it. One entry means
    // that only the file made above is there.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "reading a snapshot leaves no file beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Snapshot, SnapshotContent,
    ::testing::Values(
        SnapshotContentCase{"ACollection",
                            [](const fs::path& path) {
                                createTaskFile(path, {{"task", 1, 1, {}}});
                            },
                            true},
        SnapshotContentCase{"ACollectionInWalMode",
                            [](const fs::path& path) {
                                createTaskFile(path, {{"task", 1, 1, {}}});
                                // The journal mode is stored in the file itself, so it is still
                                // WAL when the file is next opened, after this connection has
                                // closed.
                                RawDb(path).exec("PRAGMA journal_mode=WAL");
                            },
                            true},
        SnapshotContentCase{"TextFile",
                            [](const fs::path& path) {
                                kordemon::testing::writeFile(path, "мои заметки к уроку\n");
                            },
                            false},
        SnapshotContentCase{"EmptyFile",
                            [](const fs::path& path) { kordemon::testing::writeFile(path, ""); },
                            false},
        SnapshotContentCase{"HeaderOnly",
                            [](const fs::path& path) {
                                // The explicit length of 16 keeps the closing zero byte of the
                                // SQLite header; built from the bare literal, the string would end
                                // before it. The file thus starts like a database but cannot be
                                // read as one.
                                kordemon::testing::writeFile(
                                    path, std::string("SQLite format 3\0", 16) + "damaged");
                            },
                            false},
        SnapshotContentCase{"OtherDatabase",
                            [](const fs::path& path) {
                                RawDb(path).exec("CREATE TABLE Marks (Pupil TEXT, Mark INTEGER)");
                            },
                            false}),
    kordemon::testing::RowName());

// ---------------------------------------------------------------------------------------------
// Taking a snapshot

std::uint32_t checksum(const std::string& bytes) {
    // Each byte is mixed in and then multiplied, so the order of the bytes matters too. The
    // arithmetic is unsigned and wraps at 32 bits by definition.
    std::uint32_t sum = 2166136261u;
    for (unsigned char c : bytes)
        sum = (sum ^ c) * 16777619u;
    return sum;
}

// Posts tasks whose text names the checksum of their picture until killed.
[[noreturn]] void postForever(const fs::path& file) {
    RawDb db(file);
    // While the snapshot holds the file, a write waits up to three seconds instead of failing at
    // once and ending the writer.
    sqlite3_busy_timeout(db.handle(), 3000);
    db.exec("PRAGMA synchronous=FULL");
    for (int n = 0;; ++n) {
        // Sizes run from 1000 to 60999 bytes: n = 2000 gives 74000 % 60000 = 14000, so 15000
        // bytes. The varying size and fill byte make a picture paired with another task's text
        // very likely to fail its checksum.
        const std::string picture(static_cast<std::size_t>(1000 + n * 37 % 60000),
                                  static_cast<char>(n));
        try {
            // Takes the write lock at the start, so any waiting happens here and not halfway
            // through the transaction.
            db.exec("BEGIN IMMEDIATE");
            db.insert({std::to_string(checksum(picture)), n % 5 + 1, n % 8 + 1, picture});
            db.exec("COMMIT");
        } catch (const std::exception&) {
            // The child is a fork of the test process. _Exit leaves without unwinding into the
            // test or running exit handlers, so the child cannot delete the temporary folder that
            // the parent still uses.
            std::_Exit(2);
        }
    }
}

TEST(TakeSnapshot, IsConsistentWhileAnotherProcessPosts) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    createTaskFile(file);
    // From here two processes run the same test. The child goes into postForever, which never
    // returns, so all that follows belongs to the parent.
    const pid_t writer = ::fork();
    if (writer == 0)
        postForever(file);
    ::usleep(300000);
    for (int round = 0; round < 3; ++round) {
        const fs::path target = temporary / ("copy" + std::to_string(round) + ".db");
        backup::takeSnapshot(file, target);
        RawDb copy(target);
        EXPECT_EQ(copy.scalar("PRAGMA integrity_check"), "ok");
        // The writer adds tasks one after another: a consistent copy has no gaps.
        EXPECT_EQ(copy.scalar("SELECT MAX(ID) FROM Kvex"),
                  copy.scalar("SELECT COUNT(*) FROM Kvex"));
        int tasks = 0;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(copy.handle(), "SELECT Kvex, Dec FROM Kvex", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const std::string picture(static_cast<const char*>(sqlite3_column_blob(statement, 1)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
            // The text was computed from the picture before both were inserted, so a match shows
            // that they come from the same transaction.
            EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                      std::to_string(checksum(picture)));
            ++tasks;
        }
        sqlite3_finalize(statement);
        // Without this, a copy taken before the first post would pass with no rows compared.
        EXPECT_GT(tasks, 0);
    }
    int status = 0;
    // WNOHANG returns 0 while the child still runs. Its process id here would mean that it had
    // ended, for instance by _Exit(2), and that the copies were not made against a live writer.
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer stopped";
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// A snapshot that takes longer than a writer's busy timeout: the window's save between two pieces
// of the copy goes through, and the copy, started again after it, holds it.
TEST(TakeSnapshot, LetsAWriterCommitWithinItsBusyTimeoutWhileItCopies) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    std::vector<kordemon::testing::TaskRow> tasks;
    for (int n = 0; n < 3; ++n)
        tasks.push_back({"задача", 1, 2, std::string(1 << 20, char('a' + n))});
    createTaskFile(file, tasks);
    constexpr auto writerTimeout = std::chrono::milliseconds(500);
    // The copy is slowed to 1.2 s for the whole file, in proportion to what each step copied.
    constexpr double wholeCopyMs = 1200;
    double copiedSoFar = 0;
    // Receives the share copied so far, from 0 to 1, and sleeps for the part added since the last
    // call: a step that copies a twelfth of the file waits 100 ms.
    const backup::Progress slowly = [&](double done) {
        // A smaller share than last time means a new start. Without the reset the difference would
        // be negative and the first step of the new copy would not be slowed.
        if (done < copiedSoFar) // started again
            copiedSoFar = 0;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(int((done - copiedSoFar) * wholeCopyMs)));
        copiedSoFar = done;
    };
    std::atomic<bool> committed = false;
    std::thread writer([&] {
        // The save starts about 300 ms into a copy of at least 1200 ms. As the writer waits only
        // 500 ms for the lock, it can commit only if the copy lets go of the file between its
        // pieces.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        RawDb db(file);
        sqlite3_busy_timeout(db.handle(), int(writerTimeout.count()));
        // An exception leaving a thread's function would end the whole test program, so a failure
        // is caught here and shows up as committed staying false.
        try {
            db.exec("BEGIN IMMEDIATE");
            db.insert({"сохранена во время копии", 3, 4, std::nullopt});
            db.exec("COMMIT");
            committed = true;
        } catch (const std::exception&) {
            // busy past its timeout: the copy held the file too long
        }
    });
    backup::takeSnapshot(file, temporary / "copy.db", slowly, 256 << 10);
    // The join must come before the check, since the writer may still be committing, and a
    // std::thread destroyed while joinable terminates the program.
    writer.join();
    EXPECT_TRUE(committed);
    RawDb copy(temporary / "copy.db");
    EXPECT_EQ(copy.scalar("PRAGMA integrity_check"), "ok");
    // The three tasks from the start and the one saved during the copy. A copy of the state before
    // the save would hold three.
    EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM Kvex"), "4");
}

TEST(TakeSnapshot, OfAFileWithRollbackJournalIsItsBytes) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    createTaskFile(file, {{"task", 1, 2, std::string(100000, 'p')}});
    backup::takeSnapshot(file, temporary / "copy.db");
    EXPECT_EQ(kordemon::testing::readFile(temporary / "copy.db"),
              kordemon::testing::readFile(file));
}

// A collection only its owner may read gives a snapshot only its owner may read, whatever the
// umask would allow.
TEST(TakeSnapshot, HasTheCollectionsMode) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    createTaskFile(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // With 022 a file created in the usual way would be readable by everyone, so owner-only rights
    // on the copy can come only from the collection. The mask belongs to the whole process and is
    // put back for the other tests.
    const mode_t umaskBefore = ::umask(022);
    backup::takeSnapshot(file, temporary / "copy.db");
    ::umask(umaskBefore);
    EXPECT_EQ(fs::status(temporary / "copy.db").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(TakeSnapshot, OfAFileInWalModeHoldsCommitsStillInTheLog) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    createTaskFile(file);
    // Stays open during the snapshot. Closing the last connection would move the log into the main
    // file and delete it, and there would be nothing left in the log to test.
    RawDb writer(file);
    writer.exec("PRAGMA journal_mode=WAL");
    // Turns off the automatic transfer of the log, so the twenty commits stay outside the main
    // file and a copy of that file alone would miss them.
    writer.exec("PRAGMA wal_autocheckpoint=0");
    for (int n = 0; n < 20; ++n)
        writer.insert({"in the log " + std::to_string(n), 1, 1, std::string(5000, 'w')});
    backup::takeSnapshot(file, temporary / "copy.db");
    RawDb copy(temporary / "copy.db");
    EXPECT_EQ(copy.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM Kvex WHERE Kvex LIKE 'in the log %'"), "20");
}

TEST(TakeSnapshot, NeverReplacesAFileUnderItsName) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    createTaskFile(file);
    const fs::path target = temporary / "copy.db";
    kordemon::testing::writeFile(target, "the teacher's own");
    EXPECT_THROW(backup::takeSnapshot(file, target), kordemon::Error);
    EXPECT_EQ(kordemon::testing::readFile(target), "the teacher's own");
    // The collection and the teacher's file, and nothing else: the refused snapshot must not leave
    // a temporary copy behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary.path()), fs::directory_iterator()), 2);
}

TEST(TakeSnapshot, ADamagedFileLeavesNoCopy) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    std::vector<kordemon::testing::TaskRow> rows;
    for (int n = 0; n < 400; ++n)
        rows.push_back({"task " + std::to_string(n), n % 5, n % 8, {}});
    createTaskFile(file, rows);
    // Scramble the middle of the index on Level, which the copy carries over page for page.
    std::string bytes = kordemon::testing::readFile(file);
    const std::size_t page = 4096;
    const auto root = std::stoul(
        RawDb(file).scalar("SELECT rootpage FROM sqlite_schema WHERE name = 'KvexLevel'"));
    // SQLite numbers pages from 1, so page 5 would cover bytes 16384 to 20479. The loop changes
    // every third byte from 200 past the start of the page to 100 before its end. XOR with a value
    // other than zero alters each byte it touches.
    for (std::size_t i = (root - 1) * page + 200; i < root * page - 100; i += 3)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    kordemon::testing::writeFile(file, bytes);

    const fs::path target = temporary / "copy.db";
    EXPECT_THROW(backup::takeSnapshot(file, target), backup::DamagedCopy);
    // Only the damaged collection itself may be left; the copy that failed its check has to be
    // gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary.path()), fs::directory_iterator()), 1);
}

// Each row: a source that is no task collection, whose copy would only push good snapshots out.
struct NotACollectionCase {
    const char* name;
    std::function<void(const fs::path&)> make;
};

void PrintTo(const NotACollectionCase& c, std::ostream* out) {
    *out << c.name;
}

class SourceNotACollection : public ::testing::TestWithParam<NotACollectionCase> {};

TEST_P(SourceNotACollection, IsRefusedAndLeavesNoCopy) {
    TemporaryFolder temporary;
    const fs::path file = temporary / "Kvex.db";
    GetParam().make(file);
    EXPECT_THROW(backup::takeSnapshot(file, temporary / "copy.db"), backup::NotACollection);
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary.path()), fs::directory_iterator()), 1);
}

// SQLite opens a file of no bytes as a valid empty database, so opening it gives no error. Both
// sources can be refused only by finding that the task table is absent.
INSTANTIATE_TEST_SUITE_P(
    TakeSnapshot, SourceNotACollection,
    ::testing::Values(
        NotACollectionCase{"EmptyFile",
                           [](const fs::path& path) { kordemon::testing::writeFile(path, ""); }},
        NotACollectionCase{"WithoutTheTaskTable",
                           [](const fs::path& path) {
                               RawDb(path).exec("CREATE TABLE Marks (Pupil TEXT, Mark INTEGER)");
                           }}),
    kordemon::testing::RowName());

} // namespace

// A collection of one task, "yesterday", with a snapshot of it taken then.
class RestoreSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        createTaskFile(file, {{"yesterday", 1, 1, {}}});
        fs::create_directories(folder);
        // Taken before a test changes anything, so it holds the single row "yesterday", whatever
        // later happens to the collection.
        backup::takeSnapshot(file, yesterday);
    }

    TemporaryFolder temporary;
    // Each path is built from the members above it, and members are initialised in the order of
    // their declaration, so this order must stay.
    const fs::path file = temporary / "Kvex.db";
    const fs::path folder = backup::backupFolder(file);
    const fs::path yesterday = folder / "Kvex-2026-12-17-080000.db";
};

TEST_F(RestoreSnapshot, BringsTheSnapshotBackWholeAndKeepsThePresent) {
    // Had the restore put another file under the same name, this connection would go on reading
    // the old one. It sees the restored row only if the content is replaced inside the file it has
    // open.
    RawDb open(file); // another program keeps the collection open meanwhile
    open.exec("UPDATE Kvex SET Kvex = 'today'; INSERT INTO Kvex (Kvex) VALUES ('new today')");

    const fs::path present = backup::restoreSnapshot(file, yesterday);

    // Both the changed text and the added row must be gone; the snapshot's rows replace the
    // present ones and are not merged with them.
    EXPECT_EQ(open.column("SELECT Kvex FROM Kvex"), std::vector<std::string>{"yesterday"});
    // The returned path names a copy of the state just before the restore, so the restore can
    // itself be undone.
    RawDb kept(present, SQLITE_OPEN_READONLY);
    EXPECT_EQ(kept.column("SELECT Kvex FROM Kvex ORDER BY ID"),
              (std::vector<std::string>{"today", "new today"}));
}

TEST_F(RestoreSnapshot, StoppedWhileThePresentIsKeptChangesNothing) {
    RawDb(file).exec("UPDATE Kvex SET Kvex = 'today'");

    // Throws on the first report of progress. The present is kept before the collection is
    // overwritten, so the exception has to arrive while the collection is still untouched.
    const auto stop = [](double) { throw std::runtime_error("stopped"); };
    EXPECT_THROW(backup::restoreSnapshot(file, yesterday, stop), std::runtime_error);

    EXPECT_EQ(RawDb(file).column("SELECT Kvex FROM Kvex"), std::vector<std::string>{"today"});
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    // Only the old snapshot is left: the half-made copy of the present must be removed as the
    // exception passes through.
    EXPECT_EQ(left, std::vector<std::string>{yesterday.filename().string()});
}
