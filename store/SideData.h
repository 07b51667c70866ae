#pragma once

#include "store/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// Answers, solutions and tags of the tasks, in tables beside Kvex (see Schema.h). Reading never
// makes them; the first change does.
namespace kordemon::side {

struct TaskSide {
    std::string answer;            // UTF-8; empty: none
    std::string solution;          // UTF-8; empty: none
    std::vector<std::string> tags; // as typed, in the order of their folded forms

    bool operator==(const TaskSide&) const = default;
    bool empty() const { return answer.empty() && solution.empty() && tags.empty(); }
};

// What one change of a task's side data sets: a text given empty clears it; a tag added that the
// task has already, in any case or with ё for е, stays as it was; a tag removed matches the same
// way.
struct Change {
    std::optional<std::string> answer;
    std::optional<std::string> solution;
    std::vector<std::string> addTags;
    std::vector<std::string> removeTags;
};

// Reads side data task after task through statements prepared once; with no side tables every
// task has none, and the file is not touched.
class Reader {
public:
    explicit Reader(Database& database);
    // Whether the file had side tables when the reader was made.
    bool hasTables() const { return m_answer || m_tags; }
    TaskSide of(std::int64_t id);

private:
    PreparedStatement m_answer;
    PreparedStatement m_tags;
};

// Writes side data task after task into tasks that another file brought in, inside the caller's
// write transaction, through statements prepared once. The side tables are made at the first task
// that has some: tasks without any leave a file without them as it was.
class Writer {
public:
    explicit Writer(Database& database);
    // The task's side data becomes exactly this, in place of any rows its ID had in any side
    // table, the usage log included (left by a task that another tool deleted).
    void put(std::int64_t id, const TaskSide& side);
    // Adds what the task lacks: the answer and the solution where it has none, each tag it does
    // not have in any case or with ё for е. What it has stays as it is.
    void addMissing(std::int64_t id, const TaskSide& side);

private:
    void makeTables();
    void prepareRemovals();

    Database& m_database;
    std::vector<PreparedStatement> m_removals; // one for each side table the file has
    PreparedStatement m_addTexts;              // none until the tables are made
    PreparedStatement m_addTag;
};

// A task's side data; raises Error when no task has the ID.
TaskSide read(Database& database, std::int64_t id);

// Applies the change in one write transaction, waiting for a lock no longer than the busy
// timeout. Raises Error when no task has the ID, or for a tag that is empty once trimmed or holds
// a control character; nothing changes then.
void change(Database& database, std::int64_t id, const Change& change);

// The same change of each of these tasks, in one write transaction: all of them or none.
void changeEach(Database& database, const std::vector<std::int64_t>& ids, const Change& change);

// The side rows below are those of every side table: answers, tags and the usage log.

// The IDs, ascending, that have side rows but no task: another tool deleted the task.
std::vector<std::int64_t> orphans(Database& database);

// Removes the side rows of tasks that are gone, in one write transaction; returns their IDs.
std::vector<std::int64_t> removeOrphans(Database& database);

// The trash's part, inside the caller's open write transaction; each returns the engine's result
// code. Copies the task's side rows to the trash entry.
int keepInTrash(sqlite3* db, std::int64_t entry, std::int64_t id);
// Removes the task's side rows.
int removeTask(sqlite3* db, std::int64_t id);
// Puts the entry's side rows back under the task's ID, in place of any the ID had.
int bringBack(sqlite3* db, std::int64_t entry, std::int64_t id);
// Removes the side rows of entries that left the trash.
int dropLeftEntries(sqlite3* db);

} // namespace kordemon::side
