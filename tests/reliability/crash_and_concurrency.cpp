// Stored tasks survive SIGKILL at any moment, and two processes can write one file at once.
//
//   crash_and_concurrency kill KILLS        kill a posting process KILLS times and check the file
//   crash_and_concurrency killdelete KILLS  kill a deleting (and restoring) process KILLS times:
//                                           every task is in the table or in the trash, once
//   crash_and_concurrency writers TASKS     two processes post TASKS tasks each at the same time
//   crash_and_concurrency lockwait SECONDS  another process holds the write lock for SECONDS
//   crash_and_concurrency idle STEPS        after each of STEPS random reads another process
//                                           can write at once
//   crash_and_concurrency readonly FILE     FILE opens for reading only and refuses changes
//
// A task counts as stored once Post returned; its text and picture carry its own checksum.

#include "store/Database.h"
#include "store/Error.h"
#include "store/Table.h"
#include "store/Trash.h"
#include "tests/support/TaskFile.h"

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kordemon;
using kordemon::testing::RawDb;
using kordemon::testing::RawStatement;
using kordemon::testing::TaskRow;
namespace fs = std::filesystem;

namespace {

// 32-bit FNV-1a, wrapping on overflow. The loop variable is unsigned char because a negative char
// would widen to set the upper 24 bits as well and change the sum.
std::uint32_t checksum(const std::string& bytes) {
    std::uint32_t sum = 2166136261u;
    for (unsigned char c : bytes)
        sum = (sum ^ c) * 16777619u;
    return sum;
}

// Task n of writer w: a picture of a size that varies with n, and a text naming both checksums.
std::string pictureOf(int writer, int n) {
    std::string bytes = "BM";
    // The seed depends on writer and n alone, for example 1000005 for writer 1 and n 2, so a task
    // gets the same picture in whichever process makes it.
    std::mt19937 random(static_cast<unsigned>(writer * 1000003 + n));
    // Between 2 and 40001 bytes long. Apart from the BM mark the content is random, as these tests
    // store pictures without decoding them.
    bytes.resize(2 + static_cast<std::size_t>(random() % 40000));
    for (std::size_t i = 2; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(random());
    return bytes;
}

// The checkers parse writer and n from a stored text, call this again with the stored picture and
// compare the whole strings. A changed byte in the text or the picture, or a text paired with
// another task's picture, then gives a mismatch.
std::string textOf(int writer, int n, const std::string& picture) {
    const std::string body = "Задача " + std::to_string(writer) + "/" + std::to_string(n);
    return body + " " + std::to_string(checksum(body)) + " " + std::to_string(checksum(picture));
}

// Posts tasks from n = first on, writing each n to the pipe once its Post returned.
[[noreturn]] void postForever(const fs::path& file, int writer, int first, int count, int out) {
    try {
        TTable table;
        table.setTableName(file.string());
        table.Open();
        for (int n = first; n < first + count; ++n) {
            const std::string picture = pictureOf(writer, n);
            table.Insert();
            table.Kvex().setAsString(textOf(writer, n, picture));
            table.Level().setAsInteger(n % 5 + 1);
            TMemoryStream stream;
            stream.Write(picture);
            table.Dec().LoadFromStream(stream);
            table.Post();
            if (out >= 0 && ::write(out, &n, sizeof n) != sizeof n)
                std::_Exit(3);
        }
        // _Exit runs no destructors or exit handlers, so the child does not touch what it
        // inherited from its parent or print the parent's buffered output again.
        std::_Exit(0);
    } catch (const Error& error) {
        std::fprintf(stderr, "writer %d: %s\n", writer, error.what());
        std::_Exit(2);
    }
}

struct Check {
    // Stays false when the file does not open, so the caller counts that as a failed check.
    bool integrityOk = false;
    std::set<std::pair<int, int>> tasks; // (writer, n) of every valid task
    int altered = 0;
};

// The file opened for checking, or none when it does not open: a failed check, not a crash.
std::unique_ptr<RawDb> openForCheck(const fs::path& file) {
    try {
        // Opened for writing because SQLite has to change the file to roll back the journal that a
        // killed process left behind.
        return std::make_unique<RawDb>(file, SQLITE_OPEN_READWRITE);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

bool integrityOk(RawDb& db) {
    try {
        // SQLite answers with the single word ok when it finds nothing wrong, and with a
        // description of the damage otherwise.
        return db.scalar("PRAGMA integrity_check") == "ok";
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The statement, or none when the file cannot prepare it.
RawStatement preparedOrNone(RawDb& db, const char* sql) {
    try {
        return db.prepare(sql);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

// Reading stops at the first step that yields no row, whether at the end or on an error. Tasks
// after such an error are missing from the set, and killLoop then counts the acknowledged ones
// among them as lost.
Check checkFile(const fs::path& file) {
    Check check;
    const auto db = openForCheck(file);
    if (!db)
        return check;
    check.integrityOk = integrityOk(*db);
    const RawStatement statement = preparedOrNone(*db, "SELECT Kvex, Dec FROM Kvex");
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        const std::string text(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
        const std::string picture(
            static_cast<const char*>(sqlite3_column_blob(statement.get(), 1)),
            static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 1)));
        // The text names the checksums of its own body and of the picture it was stored with.
        int writer = 0, n = 0;
        // sscanf stops after the two numbers. The checksums behind them are compared by building
        // the text anew.
        if (std::sscanf(text.c_str(), "Задача %d/%d", &writer, &n) == 2 &&
            text == textOf(writer, n, picture))
            check.tasks.insert({writer, n});
        else
            ++check.altered;
    }
    return check;
}

// The folder carries the process id, so runs side by side do not share files. A journal left under
// the same name must go too, as SQLite could otherwise apply it to the new file. Callers remove
// the whole folder when they are done.
fs::path freshFile(const char* name, const std::vector<TaskRow>& rows = {}) {
    const fs::path folder = fs::temp_directory_path() / ("kordemon-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / name;
    fs::remove(file);
    fs::remove(file.string() + "-journal");
    kordemon::testing::createTaskFile(file, rows);
    return file;
}

// Each round forks a poster, kills it after a random delay, collects what it acknowledged and
// checks the file. The file is kept from round to round, so later posters start on whatever the
// earlier kills left behind.
int killLoop(int kills) {
    const fs::path file = freshFile("kill.db");
    std::mt19937 random(12345);
    std::set<int> acknowledged;
    int next = 0, lost = 0, badChecks = 0, altered = 0;
    for (int round = 0; round < kills; ++round) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            // The count is large enough that the child is still posting when the kill comes. It
            // does not return from here, so the code below runs in the parent alone.
            postForever(file, 1, next, 1 << 30, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        // Up to 150 ms, so the kill may hit the opening of the file as well as a Post. The seed is
        // fixed and the delays repeat from run to run, though the point they hit does not.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        int n = 0;
        // What the child wrote stays in the pipe after its death. The loop ends because the parent
        // has closed its own copy of the write end; with that copy open, read would wait forever.
        while (::read(pipeEnds[0], &n, sizeof n) == sizeof n) {
            acknowledged.insert(n);
            next = std::max(next, n + 1);
        }
        ::close(pipeEnds[0]);
        // If 7 was the last number read, next is 8 here and becomes 9, since 8 may be in the file
        // unacknowledged.
        ++next; // a task that was being posted may or may not have landed; never reuse its n
        const Check check = checkFile(file);
        if (!check.integrityOk)
            ++badChecks;
        altered += check.altered;
        // Looks for the acknowledged tasks of all rounds so far, not just the latest. A task that
        // vanished is therefore counted again in each round that follows.
        for (int stored : acknowledged)
            if (!check.tasks.count({1, stored}))
                ++lost;
    }
    std::printf("kills: %d, tasks acknowledged: %zu, lost or altered: %d, altered rows seen: %d, "
                "failed integrity checks or opens: %d\n",
                kills, acknowledged.size(), lost, altered, badChecks);
    fs::remove_all(file.parent_path());
    return lost == 0 && badChecks == 0 && altered == 0 ? 0 : 1;
}

// Deletes the current task again and again, saying so on the pipe after each; when none is left,
// puts the whole trash back and goes on.
[[noreturn]] void deleteForever(const fs::path& file, int out) {
    try {
        TTable table;
        table.setTableName(file.string());
        table.Open();
        while (true) {
            if (table.IsEmpty()) {
                // The restore uses a connection of its own, which closes at the end of this block.
                // The table did not make that change itself, so it is refreshed before being asked
                // again whether it is empty.
                Database database(file.string(), Database::Access::ReadWrite);
                std::vector<std::int64_t> numbers;
                for (const trash::Entry& entry : trash::entries(database))
                    numbers.push_back(entry.number);
                trash::restore(database, numbers);
                table.Refresh();
                continue;
            }
            table.Delete();
            // One byte for each delete is enough: the parent counts them, and tells lost tasks by
            // looking in both places rather than by number.
            const char deleted = 1;
            if (::write(out, &deleted, 1) != 1)
                std::_Exit(3);
        }
    } catch (const Error& error) {
        std::fprintf(stderr, "deleter: %s\n", error.what());
        std::_Exit(2);
    }
}

struct Places {
    bool integrityOk = false;
    // A delete or restore cut in half would show here as a task with no copy or with two.
    std::map<std::pair<int, int>, int> seen; // how many valid copies of each task
    int altered = 0;
};

// Every valid task in Kvex and in the trash, counted by where it is.
Places tasksInTableAndTrash(const fs::path& file) {
    Places places;
    const auto db = openForCheck(file);
    if (!db)
        return places;
    places.integrityOk = integrityOk(*db);
    for (const char* sql : {"SELECT Kvex, Dec FROM Kvex", "SELECT Kvex, Dec FROM KvexTrash"}) {
        const RawStatement statement = preparedOrNone(*db, sql);
        if (!statement)
            continue; // no trash yet
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement.get(), 1));
            // SQLite returns a null pointer for an empty blob, and a string must not be built from
            // that.
            const std::string picture(
                bytes ? bytes : "",
                static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 1)));
            int writer = 0, n = 0;
            if (text && std::sscanf(text, "Задача %d/%d", &writer, &n) == 2 &&
                text == textOf(writer, n, picture))
                ++places.seen[{writer, n}];
            else
                ++places.altered;
        }
    }
    return places;
}

// The 150 tasks are stored up front and no new ones are added, so after each kill every one must
// be found exactly once, in the table or in the trash. The file carries over between rounds, and a
// round may start with the trash partly full.
int killDeletes(int kills) {
    constexpr int kTasks = 150;
    std::vector<TaskRow> rows;
    for (int n = 0; n < kTasks; ++n) {
        const std::string picture = pictureOf(4, n);
        rows.push_back({textOf(4, n, picture), 1, 1, picture});
    }
    const fs::path file = freshFile("delete.db", rows);
    std::mt19937 random(54321);
    int deletes = 0, lost = 0, doubled = 0, altered = 0, badChecks = 0;
    for (int round = 0; round < kills; ++round) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            deleteForever(file, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        char deleted = 0;
        while (::read(pipeEnds[0], &deleted, 1) == 1)
            ++deletes;
        ::close(pipeEnds[0]);
        const Places places = tasksInTableAndTrash(file);
        if (!places.integrityOk)
            ++badChecks;
        altered += places.altered;
        for (int n = 0; n < kTasks; ++n) {
            const auto found = places.seen.find({4, n});
            const int copies = found == places.seen.end() ? 0 : found->second;
            // No copy counts as lost and more than one as doubled. Both are added up over the
            // rounds, so a lasting loss weighs more the earlier it happens.
            lost += copies == 0 ? 1 : 0;
            doubled += copies > 1 ? 1 : 0;
        }
    }
    std::printf("kills: %d, deletes acknowledged: %d, tasks lost: %d, tasks in both places: %d, "
                "half-deleted or altered rows: %d, failed integrity checks or opens: %d\n",
                kills, deletes, lost, doubled, altered, badChecks);
    fs::remove_all(file.parent_path());
    // At least one acknowledged delete is required, because a run that was killed each time before
    // deleting would prove nothing.
    return deletes > 0 && lost == 0 && doubled == 0 && altered == 0 && badChecks == 0 ? 0 : 1;
}

// The writers are numbered 1 and 2, so their tasks differ even where n is the same. With 100 tasks
// each, the file must end up with 200 distinct valid ones, and both processes must exit with 0,
// which means that no Post gave up on a lock held by the other.
int twoWriters(int tasks) {
    const fs::path file = freshFile("writers.db");
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        if (writers[w] == 0)
            postForever(file, w + 1, 0, tasks, -1);
    }
    bool clean = true;
    for (pid_t writer : writers) {
        int status = 0;
        ::waitpid(writer, &status, 0);
        // Both children are waited for before the file is checked, even when the first has failed.
        clean = clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const Check check = checkFile(file);
    std::printf("two writers of %d tasks each: %zu distinct valid tasks, %d altered, writers %s, "
                "integrity %s\n",
                tasks, check.tasks.size(), check.altered, clean ? "clean" : "failed",
                check.integrityOk ? "ok" : "BAD");
    fs::remove_all(file.parent_path());
    return clean && check.integrityOk && check.altered == 0 &&
                   check.tasks.size() == static_cast<std::size_t>(2 * tasks)
               ? 0
               : 1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A child process that takes the write lock, holds it, then lets go.
pid_t holdWriteLock(const fs::path& file, int seconds) {
    const pid_t child = ::fork();
    if (child == 0) {
        {
            RawDb db(file);
            // IMMEDIATE takes the write lock now; a plain BEGIN would wait for the first write.
            db.exec("BEGIN IMMEDIATE");
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            db.exec("COMMIT");
        }
        std::_Exit(0);
    }
    // Gives the child time to take the lock before the caller goes on. There is no signal between
    // the two, so this is a matter of timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return child;
}

// The insert is prepared before the lock is taken, so Post is the call that meets it. The lock
// must last longer than Post is willing to wait, or there is no error and the test fails. After
// the failure the dataset must still be inserting with its values in place, so that the same Post
// works once the holder has gone.
int lockWait(int seconds) {
    const fs::path file = freshFile("lock.db");
    TTable table;
    table.setTableName(file.string());
    table.Open();
    table.Insert();
    table.Kvex().setAsString("pending");
    table.Level().setAsInteger(4);
    const pid_t holder = holdWriteLock(file, seconds);
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    try {
        table.Post();
    } catch (const Error& e) {
        error = e.what();
    }
    const double waited = secondsSince(started);
    const bool kept = table.State() == TDataSetState::dsInsert &&
                      table.Kvex().AsString() == "pending" && table.Level().AsInteger() == 4;
    ::waitpid(holder, nullptr, 0);
    // The holder has exited by now, so the lock is free. An Error here is not caught and ends the
    // program.
    table.Post();
    const int stored = table.RecordCount();
    std::printf("post under a %d s lock failed after %.2f s with \"%s\"; pending values %s; "
                "tasks after the retry: %d\n",
                seconds, waited, error.substr(0, error.find('\n')).c_str(), kept ? "kept" : "LOST",
                stored);
    fs::remove_all(file.parent_path());
    // Post has to give up within 3.5 seconds, and the retry must store the task once, not twice.
    return !error.empty() && kept && stored == 1 && waited < 3.5 ? 0 : 1;
}

// True when another process can take the write lock at once, with no busy wait at all.
bool anotherProcessCanWrite(const fs::path& file) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The child opens its own connection, as SQLite connections must not be used across a
        // fork.
        RawDb db(file);
        // With no timeout a held lock gives an error at once instead of a wait that could hide it.
        sqlite3_busy_timeout(db.handle(), 0);
        // The update sets a value to itself, so the data stays the same but COMMIT has something
        // to write. With a rollback journal, BEGIN IMMEDIATE succeeds beside a reader, and it is
        // the commit that fails while one still holds its lock.
        const int rc = sqlite3_exec(db.handle(),
                                    "BEGIN IMMEDIATE; UPDATE Kvex SET Pr = Pr WHERE ID = 1; "
                                    "COMMIT",
                                    nullptr, nullptr, nullptr);
        std::_Exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int idleLocks(int steps) {
    const fs::path file = freshFile("idle.db");
    {
        // This table fills the file and is closed before the one under test opens.
        TTable table;
        table.setTableName(file.string());
        table.Open();
        for (int n = 0; n < 50; ++n) {
            table.Insert();
            table.Level().setAsInteger(n % 5 + 1);
            table.Pr().setAsInteger(n % 8 + 1);
            TMemoryStream picture;
            picture.Write(pictureOf(3, n));
            table.Dec().LoadFromStream(picture);
            table.Post();
        }
    }
    TTable table;
    table.setTableName(file.string());
    table.Open();
    std::mt19937 random(99);
    int free = 0;
    // The table stays open and a child tries to write after each step. A read that left its
    // statement unfinished would keep a shared lock and make that attempt fail.
    for (int step = 0; step < steps; ++step) {
        switch (random() % 7) {
        case 0:
            table.First();
            break;
        case 1:
            table.Next();
            break;
        case 2:
            table.Prior();
            break;
        case 3:
            table.Last();
            break;
        case 4:
            table.Refresh();
            break;
        case 5:
            // Gives filters such as Level=3 or Pr=5. The values 1 to 5 occur in both columns, so
            // rows match, and the filter stays on for the later steps until another replaces it.
            table.setFilter((random() % 2 ? "Level=" : "Pr=") + std::to_string(random() % 5 + 1));
            table.setFiltered(true);
            break;
        default:
            (void)table.Dec().AsString();
            break;
        }
        free += anotherProcessCanWrite(file) ? 1 : 0;
    }
    std::printf("another process could write at once after %d of %d steps\n", free, steps);
    fs::remove_all(file.parent_path());
    return free == steps ? 0 : 1;
}

// Works on a file that the caller has made unwritable, and leaves it in place. If Edit does not
// throw, the error text stays empty and the comparison fails.
int readOnly(const fs::path& file) {
    TTable table;
    table.setTableName(file.string());
    table.Open();
    std::string error;
    try {
        table.Edit();
    } catch (const Error& e) {
        error = e.what();
    }
    std::printf("opened %s; first change: \"%s\"\n",
                table.CanModify() ? "for writing" : "read-only", error.c_str());
    return !table.CanModify() && error == "Table1: Cannot modify a read-only dataset" ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Text that is not a number becomes 0 and so ends at the usage message. The exit status is 0
    // for a pass, 1 for a failed check and 2 for wrong arguments.
    const int amount = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "kill" && amount > 0)
        return killLoop(amount);
    if (mode == "killdelete" && amount > 0)
        return killDeletes(amount);
    if (mode == "writers" && amount > 0)
        return twoWriters(amount);
    if (mode == "lockwait" && amount > 0)
        return lockWait(amount);
    if (mode == "idle" && amount > 0)
        return idleLocks(amount);
    if (mode == "readonly" && argc > 2)
        return readOnly(argv[2]);
    std::fprintf(
        stderr,
        "usage: %s kill KILLS | killdelete KILLS | writers TASKS | lockwait SECONDS | idle STEPS | "
        "readonly FILE\n",
        argv[0]);
    return 2;
}
