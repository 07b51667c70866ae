#include "sheets/Merge.h"

#include "paradox/FormatError.h"
#include "sheets/Collection.h"
#include "sheets/NewCollection.h"
#include "sheets/OldTable.h"
#include "sheets/SheetError.h"
#include "sheets/SheetsTexts.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/SideData.h"
#include "store/TextCodec.h"
#include "store/Trash.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace kordemon::sheets {

namespace {

// A task's wording and picture as one number: tasks are compared byte for byte only where their
// numbers match, so that no picture is held in memory for longer than one comparison.
class TaskHash {
public:
    void add(std::string_view bytes) {
        for (const char byte : bytes) {
            m_value ^= static_cast<unsigned char>(byte);
            m_value *= prime;
        }
    }
    // Between the wording and the picture, so that bytes moved from one to the other count.
    void addLength(std::size_t length) { add(std::to_string(length) + ':'); }
    std::uint64_t value() const { return m_value; }

private:
    static constexpr std::uint64_t prime = 0x100000001b3;
    std::uint64_t m_value = 0xcbf29ce484222325;
};

std::uint64_t hashOf(std::string_view wording, std::string_view picture) {
    TaskHash hash;
    hash.addLength(wording.size());
    hash.add(wording);
    hash.add(picture);
    return hash.value();
}

// A value's bytes; an empty value and NULL alike are no bytes. Out of memory must stop the
// merge, not compare a task as if it had no picture.
std::string_view valueBytes(sqlite3_value* value) {
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    if (bytes == nullptr && size != 0)
        throw std::bad_alloc();
    return {bytes ? bytes : "", size};
}

// kordemon_task_hash(Kvex, Dec): the hash of a stored task, its wording read as the window reads
// it.
void storedTaskHash(sqlite3_context* context, int, sqlite3_value** values) {
    try {
        const std::string wording = storedTextToUtf8(valueBytes(values[0]));
        sqlite3_result_int64(context,
                             static_cast<sqlite3_int64>(hashOf(wording, valueBytes(values[1]))));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// One task of the source as the merge sees it.
struct Incoming {
    std::optional<std::int64_t> id;
    std::string wording; // UTF-8, as duplicates are compared
    std::string_view picture;
    side::TaskSide side; // its answer, solution and tags: none from the old program's table
    // Binds the stored wording, level, code and picture to ?2 to ?5.
    std::function<void(Database& target, sqlite3_stmt* insert)> bind;
};

using Visit = std::function<void(const Incoming&)>;

class Source {
public:
    virtual ~Source() = default;
    virtual std::size_t total() = 0;
    virtual void forEach(const Visit& visit) = 0;
};

// Another collection: its tasks come over as they are stored, with their side data, in ID order,
// in one reading.
class CollectionSource : public Source {
public:
    explicit CollectionSource(const std::string& path)
        : m_database(openCollection(path, Database::Access::ReadOnly)) {
        m_database.exec("BEGIN");
        m_side.emplace(m_database);
    }

    std::size_t total() override {
        const auto count = m_database.prepare("SELECT count(*) FROM main.Kvex");
        if (const int rc = sqlite3_step(count.get()); rc != SQLITE_ROW)
            m_database.fail(rc);
        return static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
    }

    void forEach(const Visit& visit) override {
        const auto rows =
            m_database.prepare("SELECT ID, Kvex, Level, Pr, Dec FROM main.Kvex ORDER BY ID");
        sqlite3_stmt* row = rows.get();
        Incoming task;
        task.bind = [row](Database& target, sqlite3_stmt* insert) {
            for (int column = 1; column <= 4; ++column)
                target.check(
                    sqlite3_bind_value(insert, column + 1, sqlite3_column_value(row, column)));
        };
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
            task.id = sqlite3_column_type(row, 0) == SQLITE_INTEGER
                          ? std::optional(sqlite3_column_int64(row, 0))
                          : std::nullopt;
            task.wording = storedTextToUtf8(valueBytes(sqlite3_column_value(row, 1)));
            task.picture = valueBytes(sqlite3_column_value(row, 4));
            task.side = task.id ? m_side->of(*task.id) : side::TaskSide();
            visit(task);
        }
        if (rc != SQLITE_DONE)
            m_database.fail(rc);
    }

private:
    Database m_database;
    std::optional<side::Reader> m_side; // made within the reading
};

// The old program's table: its texts decoded from their code page, the rest as stored. A text or
// picture longer than the collection takes fails before memory is taken for it.
class OldTableSource : public Source {
public:
    OldTableSource(const std::string& path, std::uint64_t longestValue)
        : m_path(path)
        , m_longestValue(longestValue)
        , m_table(path)
        , m_codePage(chooseEncoding(std::nullopt, m_table.reader().header().codePage).codePage) {}

    std::size_t total() override { return m_table.reader().header().declaredRecords; }

    void forEach(const Visit& visit) override {
        Incoming task;
        std::optional<std::string> text;
        const paradox::OldTask* current = nullptr;
        task.bind = [&](Database& target, sqlite3_stmt* insert) {
            bindOldTask(target, insert, *current, text);
        };
        try {
            m_table.reader().forEachTask(
                [&](const paradox::OldTask& old) {
                    current = &old;
                    text.reset();
                    if (old.text)
                        text = codePageToUtf8(*old.text, m_codePage);
                    task.id = old.id;
                    task.wording = text.value_or(std::string());
                    task.picture =
                        old.picture ? std::string_view(*old.picture) : std::string_view();
                    visit(task);
                },
                m_longestValue);
        } catch (const paradox::FormatError& e) {
            throw Failure(texts::fill(texts::oldTableUnreadable, {m_path, e.what()}));
        }
    }

private:
    std::string m_path;
    std::uint64_t m_longestValue;
    OldTable m_table;
    CodePage m_codePage;
};

std::unique_ptr<Source> openSource(const std::string& path, Database& collection) {
    if (!lacksDatabaseHeader(path))
        return std::make_unique<CollectionSource>(path);
    try {
        return std::make_unique<OldTableSource>(
            path, std::uint64_t(sqlite3_limit(collection.handle(), SQLITE_LIMIT_LENGTH, -1)));
    } catch (const paradox::FormatError& e) {
        throw Failure(texts::fill(texts::sourceUnknown, {path, e.what()}));
    }
}

struct stat statusOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw Failure(texts::fill(texts::cannotOpen, {path, std::strerror(errno)}));
    return status;
}

// The same file under another name (a link, "./", a path through a symlink) is the same file.
void refuseSameFile(const std::string& collection, const std::string& source) {
    const struct stat ours = statusOf(collection);
    const struct stat theirs = statusOf(source);
    if (ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino)
        throw Failure(texts::fill(texts::sourceIsCollection, {source}));
}

// Where a task that came before lies: in the collection under its ID, or waiting for a new ID
// under its row in the side table.
struct Place {
    bool waiting = false;
    std::int64_t key = 0;
};

// The source's tasks that keep their ID go in at once; those whose ID is taken wait in a side
// table and take new numbers at the end, after every kept ID is in, so that no new number takes
// the ID of a later task of the source. Each task's side data goes in with it. A skipped duplicate
// adds to the task already there only what it lacks (an answer, a solution, a tag), so that
// nothing the teacher wrote changes and nothing the colleague wrote is lost where there is room.
class Merger {
public:
    explicit Merger(Database& collection)
        : m_db(collection)
        , m_sides(collection) {
        m_db.exec("CREATE TEMP TABLE MergeWaiting (Kvex TEXT, Level SMALLINT, Pr SMALLINT, "
                  "Dec BLOB)");
        m_taken = m_db.prepare("SELECT 1 FROM main.Kvex WHERE ID = ?1");
        m_keep = m_db.prepare("INSERT INTO main.Kvex (ID, Kvex, Level, Pr, Dec) "
                              "VALUES (?1, ?2, ?3, ?4, ?5)");
        m_wait = m_db.prepare("INSERT INTO temp.MergeWaiting (Kvex, Level, Pr, Dec) "
                              "VALUES (?2, ?3, ?4, ?5)");
        m_stored = m_db.prepare("SELECT Kvex, Dec FROM main.Kvex WHERE ID = ?1");
        m_waiting = m_db.prepare("SELECT Kvex, Dec FROM temp.MergeWaiting WHERE rowid = ?1");
        hashStoredTasks();
    }

    void take(const Incoming& task) {
        const std::uint64_t hash = hashOf(task.wording, task.picture);
        if (const std::optional<Place> same = duplicateOf(hash, task)) {
            ++m_summary.duplicates;
            addSideOf(*same, task.side);
            return;
        }
        const bool keepsId = task.id && trash::withinKey(*task.id) && !isTaken(*task.id);
        sqlite3_stmt* insert = keepsId ? m_keep.get() : m_wait.get();
        if (keepsId)
            m_db.check(sqlite3_bind_int64(insert, 1, *task.id));
        task.bind(m_db, insert);
        step(insert);
        const std::int64_t key = sqlite3_last_insert_rowid(m_db.handle());
        m_places.emplace(hash, Place{!keepsId, key});
        if (keepsId) {
            m_added.push_back(key);
            m_sides.put(key, task.side);
        } else if (!task.side.empty()) {
            m_waitingSides[key].push_back(task.side);
        }
    }

    // Gives the waiting tasks their new IDs, in the order they came; returns the summary and every
    // ID added.
    MergeSummary finish(std::vector<std::int64_t>& added) {
        const auto waiting = m_db.prepare(
            "SELECT rowid, Kvex, Level, Pr, Dec FROM temp.MergeWaiting ORDER BY rowid");
        const auto move =
            m_db.prepare("INSERT INTO main.Kvex (Kvex, Level, Pr, Dec) VALUES (?1, ?2, ?3, ?4)");
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(waiting.get())) == SQLITE_ROW) {
            for (int column = 1; column <= 4; ++column)
                m_db.check(sqlite3_bind_value(move.get(), column,
                                              sqlite3_column_value(waiting.get(), column)));
            step(move.get());
            const std::int64_t id = sqlite3_last_insert_rowid(m_db.handle());
            m_added.push_back(id);
            ++m_summary.renumbered;
            putWaitingSide(sqlite3_column_int64(waiting.get(), 0), id);
        }
        if (rc != SQLITE_DONE)
            m_db.fail(rc);
        m_db.exec("DROP TABLE temp.MergeWaiting");
        m_summary.added = m_added.size();
        added = m_added;
        return m_summary;
    }

private:
    void hashStoredTasks() {
        m_db.check(
            sqlite3_create_function_v2(m_db.handle(), "kordemon_task_hash", 2,
                                       SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                       nullptr, storedTaskHash, nullptr, nullptr, nullptr));
        const auto rows = m_db.prepare("SELECT ID, kordemon_task_hash(Kvex, Dec) FROM main.Kvex");
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW)
            m_places.emplace(static_cast<std::uint64_t>(sqlite3_column_int64(rows.get(), 1)),
                             Place{false, sqlite3_column_int64(rows.get(), 0)});
        if (rc != SQLITE_DONE)
            m_db.fail(rc);
    }

    std::optional<Place> duplicateOf(std::uint64_t hash, const Incoming& task) {
        const auto [first, last] = m_places.equal_range(hash);
        for (auto place = first; place != last; ++place)
            if (sameContent(place->second, task))
                return place->second;
        return std::nullopt;
    }

    void addSideOf(const Place& place, const side::TaskSide& side) {
        if (side.empty())
            return;
        if (place.waiting)
            m_waitingSides[place.key].push_back(side);
        else
            m_sides.addMissing(place.key, side);
    }

    // The side data that came for a waiting task, its own and its duplicates', under its new ID.
    void putWaitingSide(std::int64_t waiting, std::int64_t id) {
        m_sides.put(id, {});
        if (const auto found = m_waitingSides.find(waiting); found != m_waitingSides.end())
            for (const side::TaskSide& side : found->second)
                m_sides.addMissing(id, side);
    }

    bool sameContent(const Place& place, const Incoming& task) {
        sqlite3_stmt* read = place.waiting ? m_waiting.get() : m_stored.get();
        m_db.check(sqlite3_bind_int64(read, 1, place.key));
        const int rc = sqlite3_step(read);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_db.fail(rc);
        const bool same =
            rc == SQLITE_ROW && valueBytes(sqlite3_column_value(read, 1)) == task.picture &&
            storedTextToUtf8(valueBytes(sqlite3_column_value(read, 0))) == task.wording;
        m_db.check(sqlite3_reset(read));
        return same;
    }

    bool isTaken(std::int64_t id) {
        sqlite3_stmt* taken = m_taken.get();
        m_db.check(sqlite3_bind_int64(taken, 1, id));
        const int rc = sqlite3_step(taken);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_db.fail(rc);
        m_db.check(sqlite3_reset(taken));
        return rc == SQLITE_ROW;
    }

    void step(sqlite3_stmt* insert) {
        if (const int rc = sqlite3_step(insert); rc != SQLITE_DONE)
            m_db.fail(rc);
        m_db.check(sqlite3_reset(insert));
        m_db.check(sqlite3_clear_bindings(insert));
    }

    Database& m_db;
    PreparedStatement m_taken;
    PreparedStatement m_keep;
    PreparedStatement m_wait;
    PreparedStatement m_stored;
    PreparedStatement m_waiting;
    std::unordered_multimap<std::uint64_t, Place> m_places;
    side::Writer m_sides;
    // By the waiting task's row: the side data of the task and of its duplicates, in the order
    // they came.
    std::unordered_map<std::int64_t, std::vector<side::TaskSide>> m_waitingSides;
    std::vector<std::int64_t> m_added;
    MergeSummary m_summary;
};

// Another program writing the collection is told as such; the engine's error stays for the rest.
void beginWriting(std::optional<WriteTransaction>& transaction, Database& database) {
    try {
        transaction.emplace(database);
    } catch (const Error&) {
        if (sqlite3_errcode(database.handle()) == SQLITE_BUSY)
            throw Failure(texts::fill(texts::collectionBusy, {database.path()}));
        throw;
    }
}

MergeSummary mergeFrom(Database& database, Source& source, const MergeProgress& progress) {
    database.exec("PRAGMA temp_store=FILE");
    std::optional<WriteTransaction> transaction;
    beginWriting(transaction, database);
    Merger merger(database);
    const std::size_t total = source.total();
    std::size_t done = 0;
    source.forEach([&](const Incoming& task) {
        merger.take(task);
        if (progress) {
            ++done;
            progress(done, std::max(done, total));
        }
    });
    std::vector<std::int64_t> added;
    const MergeSummary summary = merger.finish(added);
    transaction->commit(added);
    return summary;
}

void copyTask(Database& from, sqlite3_stmt* read, Database& to, sqlite3_stmt* insert, int id) {
    from.check(sqlite3_bind_int(read, 1, id));
    if (const int rc = sqlite3_step(read); rc != SQLITE_ROW)
        from.fail(rc);
    for (int column = 0; column < 5; ++column)
        to.check(sqlite3_bind_value(insert, column + 1, sqlite3_column_value(read, column)));
    if (const int rc = sqlite3_step(insert); rc != SQLITE_DONE)
        to.fail(rc);
    to.check(sqlite3_reset(insert));
    from.check(sqlite3_reset(read));
}

// The IDs once each, in their first place; the IDs that no task has are a failure.
std::vector<int> exportedIds(Database& database, const std::vector<int>& ids) {
    const auto exists = database.prepare("SELECT 1 FROM main.Kvex WHERE ID = ?1");
    std::unordered_set<int> seen;
    std::vector<int> unique;
    std::string missing;
    for (const int id : ids) {
        if (!seen.insert(id).second)
            continue;
        database.check(sqlite3_bind_int(exists.get(), 1, id));
        const int rc = sqlite3_step(exists.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            database.fail(rc);
        database.check(sqlite3_reset(exists.get()));
        if (rc == SQLITE_ROW)
            unique.push_back(id);
        else
            missing += (missing.empty() ? "" : ", ") + std::to_string(id);
    }
    if (!missing.empty())
        throw Failure(texts::fill(texts::idsNotFound, {missing}));
    if (unique.empty())
        throw Failure(std::string(texts::noTaskToExport));
    return unique;
}

} // namespace

MergeSummary mergeInto(const std::string& collection, const std::string& source,
                       const MergeProgress& progress) {
    requireCollectionFile(collection);
    requireCollectionFile(source);
    refuseSameFile(collection, source);
    Database database = openCollection(collection, Database::Access::ReadWrite);
    const std::unique_ptr<Source> tasks = openSource(source, database);
    try {
        return mergeFrom(database, *tasks, progress);
    } catch (const Error& error) {
        throw Failure(texts::fill(texts::mergeFailed, {collection, oneLine(error.what())}));
    }
}

Uncertainty exportTasks(const std::string& collection, const std::vector<int>& ids,
                        const std::string& newFile) {
    Database source = openCollection(collection, Database::Access::ReadOnly);
    source.exec("BEGIN"); // one reading: the tasks found are the tasks written
    const std::vector<int> chosen = exportedIds(source, ids);
    const auto read =
        source.prepare("SELECT ID, Kvex, Level, Pr, Dec FROM main.Kvex WHERE ID = ?1");
    side::Reader sides(source);
    return makeNewCollection(newFile, [&](Database& created) {
        const auto insert =
            created.prepare("INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?, ?)");
        side::Writer createdSides(created);
        for (const int id : chosen) {
            copyTask(source, read.get(), created, insert.get(), id);
            createdSides.put(id, sides.of(id));
        }
    });
}

} // namespace kordemon::sheets
