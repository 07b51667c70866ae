#pragma once

#include "sheets/Choice.h"
#include "store/Database.h"
#include "store/SearchIndex.h"
#include "store/SideData.h"
#include "store/Usage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kordemon::sheets {

// The engine's text and the system's reason, which Database puts on lines of their own, as one.
std::string oneLine(std::string text);

// Every SQLite file but an empty one begins with a header of its own. The engine says only "file
// is not a database", and for some files only once it is asked to write.
bool lacksDatabaseHeader(const std::string& path);

// The collection named on the command line is there and is a regular file (a FIFO would block
// the open for ever, a device or a folder holds no collection); throws Failure saying which it
// is not.
void requireCollectionFile(const std::string& path);

// The collection named on the command line, opened. Throws Failure with one message for each
// way it can fail: missing, no regular file, no task collection, busy with another program's
// write, or blocked by a journal left beside it.
Database openCollection(const std::string& path, Database::Access access);

// What the second window's task table shows of a task: its fields, the start of its wording and
// the size of its picture.
struct TaskRow {
    int id = 0;
    int level = 0;
    int code = 0;
    std::string start; // UTF-8, the first few hundred characters
    std::int64_t pictureBytes = 0;
};

// The order of the task table: by one column, ID breaking ties in the same direction.
enum class SortColumn { Id, Level, Code, Text, Picture };
struct Sort {
    SortColumn column = SortColumn::Id;
    bool descending = false;
};

// The task table opened for reading only: nothing a list or a sheet does can change the file.
class Collection {
public:
    // Throws Failure with the teacher's message when the file cannot be opened or read.
    explicit Collection(const std::string& path);
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // The IDs of the tasks that the choice's levels, codes, IDs and words let through, ascending:
    // the engine sorts them out, so memory holds no more of the collection than these numbers.
    // The search and the order of --id are the caller's (matchingTasks).
    std::vector<int> chosenIds(const Choice& choice);

    // The IDs of --id that the collection has, whatever else the choice says: what missingIds
    // needs.
    std::vector<int> listedIds(const Choice& choice);

    // The same tasks with their wording, one at a time in ID order, in one pass over the table.
    void forEachChosen(const Choice& choice, const std::function<void(TaskSummary&&)>& take);

    // The IDs of the tasks that the choice's levels, codes, IDs, words, picture and tag let
    // through, in the sort's order.
    std::vector<int> sortedIds(const Choice& choice, Sort sort);

    // One row of the task table; none when no task has the ID.
    std::optional<TaskRow> row(int id);

    // One task with its wording, read as the window reads it; none when no task has the ID.
    std::optional<TaskSummary> task(int id);

    // The tasks whose wording matches the query, best first, at most `limit` of them, with a
    // snippet where marks are given (each hit between them); the index in the cache catches up
    // with the collection first. Throws Failure for a query that says nothing searchable.
    std::vector<search::Hit> search(std::string_view query,
                                    const std::optional<search::Marks>& marks,
                                    std::size_t limit = search::everyHit);

    // Every match, best first, the first `marked` of them with snippets.
    std::vector<search::Hit> searchMarkingBest(std::string_view query, const search::Marks& marks,
                                               std::size_t marked);

    struct Content {
        std::string text;    // UTF-8
        std::string picture; // the stored picture value, byte for byte
    };

    // One task's wording and picture, read only when the sheet needs them.
    Content content(int id);

    // Whether the collection holds answers or tags at all: a listing shows them only then.
    bool hasSideData();

    // One task's answer, solution and tags; none of them in a collection without side data.
    side::TaskSide sideData(int id);

    // Whether the collection keeps a usage log at all: a listing shows uses only then.
    bool hasUsageLog();

    // Where the task was used, newest first; nowhere in a collection without a usage log.
    std::vector<usage::Use> uses(int id);

private:
    friend class OneReading;
    void readChosen(const Choice& filter, bool withWording,
                    const std::function<void(TaskSummary&&)>& take);
    // Steps the statement of one task to its row; false when no task has the ID.
    bool stepToTask(sqlite3_stmt* statement, int id);
    PreparedStatement prepare(const std::string& sql);
    [[noreturn]] void fail() const;
    // The step on the index, once the index has caught up with the collection; a query that says
    // nothing searchable is a Failure in the teacher's words.
    std::vector<search::Hit>
    searching(const std::function<std::vector<search::Hit>(search::Index&)>& step);

    Database m_database;
    PreparedStatement m_content;
    PreparedStatement m_task;
    PreparedStatement m_row;
    side::Reader m_side;
    usage::Reader m_usage;
    std::unique_ptr<search::Index> m_index; // opened at the first search
};

// One reading of the collection for a command that reads it quickly and at once: every read
// sees one state of the file, and the engine locks and checks the file once instead of once per
// read. A writer waits for it, so a command that takes long between reads must not hold one.
class OneReading {
public:
    explicit OneReading(Collection& collection);

private:
    ReadTransaction m_reading;
};

// The tasks of the choice in its order, sorted out by the engine; an --id that no task has is told
// through `warn`.
std::vector<int> matchingTasks(Collection& collection, const Choice& choice,
                               const std::function<void(const std::string&)>& warn);

} // namespace kordemon::sheets
