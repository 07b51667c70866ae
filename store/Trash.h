#pragma once

#include "store/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace kordemon {

class Database;
class TTable;

// The trash: the table KvexTrash in the task table file keeps every deleted task, every edit
// dropped at exit and the wording and picture a save replaced, the five fields byte for byte, so
// that any of them can be brought back. It is made
// on first need; a file without it is an empty trash.
namespace trash {

inline constexpr int keepingDays = 90;

enum class Kind { Deleted, Draft, Previous };

// The five fields of a task as the trash keeps them; an empty optional is an empty field.
struct Task {
    std::optional<std::int64_t> id;
    std::optional<std::string> kvex;
    std::optional<std::int64_t> level;
    std::optional<std::int64_t> pr;
    std::optional<std::string> dec;

    bool operator==(const Task&) const = default;
};

struct Entry {
    std::int64_t number = 0;
    std::string at; // UTC, "YYYY-MM-DD HH:MM:SS"
    Kind kind = Kind::Deleted;
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> level;
    std::optional<std::int64_t> pr;
    std::string kvex;
    std::int64_t pictureBytes = 0;
};

struct Restored {
    std::int64_t number = 0;
    std::optional<std::int64_t> oldId;
    std::int64_t id = 0;
};

// Inside the caller's open write transaction: copies the task with this ID into the trash and
// removes entries older than keepingDays. Returns the engine's result code.
int keepDeletedTask(sqlite3* db, std::int64_t id);

// Inside the caller's open write transaction: copies the stored task with this ID into the trash
// as the version a save is about to replace. Returns the engine's result code.
int keepPreviousVersion(sqlite3* db, std::int64_t id);

// Inside the caller's open write transaction: copies the task into the trash and deletes it from
// the task table. Returns the engine's result code; sets *entry, when asked, to the trash entry
// made, or to 0 when no task had the ID (another program deleted it). The engine's count of
// changes and last row afterwards are the side tables', not the task's.
int moveToTrash(sqlite3* db, std::int64_t id, std::int64_t* entry = nullptr);

// The pending record of the table as a draft: its values when it was changed and, for a new
// record, holds a text or a picture. Nothing for a table that is not editing.
std::optional<Task> pendingDraft(TTable& table);

// Writes the draft in a transaction of its own when it differs from the stored task; true when
// written. Waits for a lock no longer than the busy timeout; raises Error on failure.
bool keepDraft(Database& database, const Task& draft);

// The entries, oldest first, with the start of each text only.
std::vector<Entry> entries(Database& database);

// The five fields of one entry, byte for byte; none when no entry has the number.
std::optional<Task> entryTask(Database& database, std::int64_t number);

// Whether an ID fits the table's signed 32-bit key: one beyond it would also carry the table's
// sequence there, and the next new task would find no number left.
bool withinKey(std::int64_t id);

// Raised when the entries cannot go back as they were; nothing changed. With an entry number:
// the table did not take that entry's task as it is (a trigger or view swallowed or altered it);
// without one: the task table is one the window refuses, and the text says why.
class NotRestored : public Error {
public:
    explicit NotRestored(const std::string& reason, std::optional<std::int64_t> entry = {})
        : Error(reason)
        , m_entry(entry) {}
    std::optional<std::int64_t> entry() const { return m_entry; }

private:
    std::optional<std::int64_t> m_entry;
};

// Puts the entries back as tasks, under their old ID when it is free and within the table's
// signed 32-bit key, and removes them from the trash, all in one transaction. When an entry is
// missing nothing changes and the missing numbers are returned in place of restored ones.
struct RestoreResult {
    std::vector<Restored> restored;
    std::vector<std::int64_t> missing;
};
RestoreResult restore(Database& database, const std::vector<std::int64_t>& numbers);

// Removes every entry, or those older than the given number of days; returns how many.
int empty(Database& database, std::optional<int> olderThanDays = std::nullopt);

} // namespace trash

} // namespace kordemon
