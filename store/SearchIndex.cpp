/*
 * Keeps the wording of a collection's tasks in a full-text index, a separate SQLite database, and
 * answers queries from it. A catch-up compares a stamp of the collection's files with the one
 * stored in the index; where they differ, it rereads only the tasks named in the writers' notes,
 * or walks all tasks when the notes do not explain each commit. A search turns the typed query
 * into an FTS5 expression, ranks the hits and may add snippets. Searching does not look at the
 * collection, so catchUp has to run first for the hits to be current. Catch-ups and searches go
 * through Index::repairing, which makes a damaged index anew and runs the step once more.
 */
#include "store/SearchIndex.h"

#include "store/Database.h"
#include "store/Error.h"
#include "store/SearchNotes.h"
#include "store/SearchRank.h"
#include "store/SearchTokenizer.h"
#include "store/Statement.h"
#include "store/TextCodec.h"
#include "store/Texts.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kordemon::search {

namespace fs = std::filesystem;

namespace {

// Changes with the index's layout: an index of another layout is made anew.
constexpr const char* indexLayout = "3";

// Run at each opening, hence IF NOT EXISTS throughout. The rowid in words is the task's ID, the
// same as tasks.id, and the two tables must list the same tasks. The meta table holds the keys
// layout, collection, stamp and counter.
constexpr const char* indexSchema =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY, fingerprint INTEGER NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(wording, tokenize = 'kordemon');"
    // Our writers' notes (SearchNotes.h): the commit that moved the change counter on from
    // `counter`, the file's header after it, and each task it changed (none: NULL).
    "CREATE TABLE IF NOT EXISTS notes (counter INTEGER NOT NULL, header BLOB NOT NULL, task "
    "INTEGER);";

// What changes whenever a program commits to the collection: its size and time, the header
// with its change counter, and the same of a write-ahead log beside it.
std::string fileStamp(const std::string& path, const std::optional<FileHeader>& header) {
    std::string stamp;
    // A missing file adds "-;", so a log that appears or goes away changes the stamp too. A
    // collection of 4096 bytes without a log gives "4096:seconds.nanoseconds:inode;-;" and then
    // the header's bytes, each followed by a comma.
    for (const std::string& name : {path, path + "-wal"}) {
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0) {
            stamp += "-;";
            continue;
        }
        stamp += std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) +
                 "." + std::to_string(status.st_mtim.tv_nsec) + ":" +
                 std::to_string(status.st_ino) + ";";
    }
    if (header)
        for (const unsigned char byte : *header)
            stamp += std::to_string(byte) + ",";
    return stamp;
}

// The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267
// & 0xff is 11, SQLITE_CORRUPT.
bool isDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB || rc == SQLITE_SCHEMA;
}

// An engine failure on the index; damage says the index must be made anew.
class IndexFailure : public Error {
public:
    // The message comes from the connection's last error, so this must be built before another
    // call on db replaces it. The code is passed separately, which lets the layout check declare
    // damage that the engine did not report.
    IndexFailure(sqlite3* db, int rc)
        : Error(sqlite3_errmsg(db))
        , m_damage(isDamage(rc)) {}
    bool damage() const { return m_damage; }

private:
    bool m_damage;
};

// One word or quoted phrase of the query with its marks. An orMark term is the operator itself and
// is not searched for.
struct Term {
    std::string text;
    bool prefix = false;
    bool excluded = false;
    bool orMark = false;
};

// How a prefix term ends in an expression.
constexpr std::string_view prefixEnd = "\" *";

// Makes an FTS5 string, in which a quote is written twice and words such as AND or NEAR lose their
// meaning as operators. The text kor becomes "kor", or "kor" * as a prefix.
std::string quoted(const Term& term) {
    std::string result = "\"";
    for (const char c : term.text)
        result += c == '"' ? std::string("\"\"") : std::string(1, c);
    return result + (term.prefix ? std::string(prefixEnd) : "\"");
}

// Looks at ASCII blanks only, so no byte of a multi-byte UTF-8 letter is taken for one.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits the query into terms without judging how they combine; matchExpression does that. The
// query cat -"big dog" hou* gives cat, the excluded phrase big dog, and the prefix hou. Each turn
// of the loop takes at least one character, so it ends.
std::vector<Term> termsOfQuery(std::string_view query) {
    std::vector<Term> terms;
    for (std::size_t i = 0; i < query.size();) {
        if (isSpace(query[i])) {
            ++i;
            continue;
        }
        Term term;
        // A hyphen excludes only at the start of a term and directly before its text. One that
        // stands alone, or inside a word as in a-b, stays part of the text.
        if (query[i] == '-' && i + 1 < query.size() && !isSpace(query[i + 1])) {
            term.excluded = true;
            ++i;
        }
        // A quoted phrase leaves orMark unset, so "OR" in quotes searches for the word itself.
        if (query[i] == '"') {
            const std::size_t close = query.find('"', i + 1);
            if (close == query.npos)
                throw QueryError(texts::searchQuoteOpen);
            term.text = std::string(query.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // A quote ends a bare word as a blank does: ab"cd" makes two terms, ab and cd.
            std::size_t end = i;
            while (end < query.size() && !isSpace(query[end]) && query[end] != '"')
                ++end;
            term.text = std::string(query.substr(i, end - i));
            i = end;
            // Decided before the stars are taken off, so OR* is a prefix search and not the
            // operator. The comparison is exact: a lower-case or is an ordinary word.
            term.orMark = !term.excluded && (term.text == "OR" || term.text == "ИЛИ");
        }
        // Catches the stars after a closing quote, as in "big dog"*. Those that end a bare word
        // were already read into its text, and the next loop takes them off.
        while (i < query.size() && query[i] == '*') {
            term.prefix = true;
            ++i;
        }
        // A star in the middle of the text stays there. A term of stars alone ends up empty, and
        // hasTerms decides whether it counts.
        while (!term.text.empty() && term.text.back() == '*') {
            term.prefix = true;
            term.text.pop_back();
        }
        terms.push_back(std::move(term));
    }
    return terms;
}

} // namespace

// Joins clauses with AND, the alternatives inside a clause with OR, and puts the exclusions last.
// The query cat OR dog red -blue becomes ("cat" OR "dog") AND ("red") NOT "blue". Throws
// QueryError for an OR without an alternative to join and for a query with nothing to look for.
std::string matchExpression(std::string_view query,
                            const std::function<bool(std::string_view, bool)>& hasTerms) {
    std::vector<std::vector<Term>> clauses; // each a set of alternatives
    std::vector<Term> excluded;
    bool orPending = false;
    for (Term& term : termsOfQuery(query)) {
        // An OR needs a clause before it to extend, which also makes clauses.back() below valid. A
        // second OR in a row is refused.
        if (term.orMark) {
            if (clauses.empty() || orPending)
                throw QueryError(texts::searchOrAlone);
            orPending = true;
            continue;
        }
        // A term that gives the tokenizer nothing to look for is passed over, so stray punctuation
        // does not spoil a query. Directly after an OR it is refused, as the alternative the user
        // announced would be missing.
        if (!hasTerms(term.text, term.prefix)) {
            if (orPending)
                throw QueryError(texts::searchOrAlone);
            continue;
        }
        if (term.excluded) {
            if (orPending)
                throw QueryError(texts::searchOrAlone);
            excluded.push_back(std::move(term));
        } else if (orPending) {
            // OR binds to the latest clause only: a b OR c means a and either b or c, while a OR b
            // OR c grows one clause of three alternatives.
            clauses.back().push_back(std::move(term));
            orPending = false;
        } else {
            clauses.push_back({std::move(term)});
        }
    }
    if (orPending)
        throw QueryError(texts::searchOrAlone);
    // In FTS5, NOT takes away from a left operand, so a query of exclusions alone has nothing to
    // start from and gets its own message.
    if (clauses.empty())
        throw QueryError(excluded.empty() ? texts::searchNoWords : texts::searchOnlyExcluded);
    std::string expression;
    for (const std::vector<Term>& alternatives : clauses) {
        expression += expression.empty() ? "(" : " AND (";
        for (std::size_t i = 0; i < alternatives.size(); ++i)
            expression += (i > 0 ? " OR " : "") + quoted(alternatives[i]);
        expression += ")";
    }
    // NOT binds tighter than AND in FTS5, so the exclusions attach to the last clause alone. The
    // result is the same as excluding from the whole, because a hit must satisfy the last clause
    // as well as the others.
    for (const Term& term : excluded)
        expression += " NOT " + quoted(term);
    return expression;
}

// An opened index ready for use: tokenizer and rank function registered, tables present, layout
// checked. It owns the database handle, and statements prepared on it should go before it does.
struct Index::Connection {
    explicit Connection(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it has to be closed
            // all the same.
            sqlite3_close(db);
            db = nullptr;
            throw Error(fillIn(texts::searchIndexUnopened, {file}));
        }
        try {
            // Waits up to 5000 ms for another program's lock on the index before a call fails as
            // busy.
            sqlite3_busy_timeout(db, 5000);
            // Both registrations belong to this connection and not to the file, so each opening
            // repeats them. The tokenizer must be known before the schema, which names it for the
            // words table.
            registerTokenizer(db);
            registerRankFunction(db);
            exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
            exec(indexSchema);
            // A new index has no layout entry yet and passes as the current one; the entry is then
            // written. Another layout is thrown as damage, and Index answers by making the file
            // anew.
            if (value("layout").value_or(indexLayout) != indexLayout)
                throw IndexFailure(db, SQLITE_CORRUPT);
            setValue("layout", indexLayout);
        } catch (...) {
            sqlite3_close_v2(db); // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~Connection() { sqlite3_close_v2(db); }

    // Runs one or more statements and discards their rows, such as the one journal_mode returns.
    // An in-memory database keeps its own journal mode without an error.
    void exec(const char* sql) {
        if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
            throw IndexFailure(db, rc);
    }

    // The caller must finalize the statement; the callers here hand it to a PreparedStatement at
    // once.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); rc != SQLITE_OK)
            throw IndexFailure(db, rc);
        return statement;
    }

    // For statements whose rows do not matter. The reset makes the statement ready to be bound and
    // run again and keeps its bindings; the result is taken before it and judged after.
    void step(sqlite3_stmt* statement) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw IndexFailure(db, rc);
    }

    // Gives nullopt only when the key is absent; an entry with empty text comes back as an empty
    // string.
    std::optional<std::string> value(const char* key) {
        const PreparedStatement read(prepare("SELECT value FROM meta WHERE key = ?"));
        sqlite3_bind_text(read.get(), 1, key, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(read.get());
        if (rc == SQLITE_ROW)
            return columnBytes(read.get(), 0);
        if (rc != SQLITE_DONE)
            throw IndexFailure(db, rc);
        return std::nullopt;
    }

    void setValue(const char* key, const std::string& value) {
        const PreparedStatement write(prepare("INSERT OR REPLACE INTO meta VALUES (?, ?)"));
        sqlite3_bind_text(write.get(), 1, key, -1, SQLITE_STATIC);
        // SQLITE_STATIC makes no copy, so key and value must stay alive until the step below has
        // run.
        sqlite3_bind_text(write.get(), 2, value.data(), int(value.size()), SQLITE_STATIC);
        step(write.get());
    }

    sqlite3* db = nullptr;
};

namespace {

std::unique_ptr<Index::Connection> openIndex(const std::string& file) {
    return std::make_unique<Index::Connection>(file);
}

// The companions go with the main file, since SQLite could otherwise take an old log or journal
// for part of the new one. Any connection of ours must be closed first. Results are ignored, as
// some of these files are normally absent.
void removeIndexFile(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((file + suffix).c_str());
}

} // namespace

namespace {

// The index's writes for tasks that changed: their words, and the fingerprint of the stored
// wording that a later catch-up compares with.
class IndexWrites {
public:
    // The statements are prepared once and reused for each task. Parameter 1 is the task's ID in
    // all of them, which is what lets run() serve them alike.
    explicit IndexWrites(Index::Connection& index)
        : m_index(index)
        , m_drop(index.prepare("DELETE FROM words WHERE rowid = ?"))
        , m_add(index.prepare("INSERT INTO words (rowid, wording) VALUES (?, ?)"))
        , m_keep(index.prepare("INSERT OR REPLACE INTO tasks VALUES (?, ?)"))
        , m_forget(index.prepare("DELETE FROM tasks WHERE id = ?")) {}

    void dropWords(std::int64_t id) { run(m_drop.get(), id); }

    // Expects no row under this ID, as FTS5 refuses a second one: a task already listed needs
    // dropWords first. The words are indexed as UTF-8, while the fingerprint is taken from the
    // bytes as stored.
    void addWords(std::int64_t id, const std::string& stored) {
        const std::string wording = storedTextToUtf8(stored);
        sqlite3_bind_text(m_add.get(), 2, wording.data(), int(wording.size()), SQLITE_STATIC);
        run(m_add.get(), id);
    }

    // The second parameter must be bound before run(), which binds the ID and steps at once.
    void keep(std::int64_t id, std::int64_t fingerprint) {
        sqlite3_bind_int64(m_keep.get(), 2, fingerprint);
        run(m_keep.get(), id);
    }

    // Removes the task from both tables, so that words and tasks keep listing the same IDs.
    void forget(std::int64_t id) {
        dropWords(id);
        run(m_forget.get(), id);
    }

private:
    void run(sqlite3_stmt* statement, std::int64_t id) {
        sqlite3_bind_int64(statement, 1, id);
        m_index.step(statement);
    }

    Index::Connection& m_index;
    PreparedStatement m_drop;
    PreparedStatement m_add;
    PreparedStatement m_keep;
    PreparedStatement m_forget;
};

// SQLite's integers are signed 64-bit. The value is only tested for equality, so its sign means
// nothing.
std::int64_t fingerprintOfStored(const std::string& stored) {
    return static_cast<std::int64_t>(fingerprintOf(stored));
}

// Walks every task of the collection beside every task of the index, both in ID order: a task
// whose wording's fingerprint differs is indexed anew, one the collection no longer has is
// forgotten.
void compareEveryTask(IndexWrites& writes, Index::Connection& index, Database& collection) {
    // The walk is a merge and depends on both queries giving ascending IDs; without the order,
    // tasks would be taken for new or gone.
    const PreparedStatement tasks(collection.prepare("SELECT ID, Kvex FROM Kvex ORDER BY ID"));
    const PreparedStatement known(index.prepare("SELECT id, fingerprint FROM tasks ORDER BY id"));
    // Kept once the walk is over: the index's list of tasks is not changed under its reading.
    std::vector<std::pair<std::int64_t, std::int64_t>> changed;
    std::vector<std::int64_t> gone;

    // The index's cursor stays on its first row not yet matched, and knownRc says whether there is
    // one.
    int knownRc = sqlite3_step(known.get());
    const auto knownId = [&] { return sqlite3_column_int64(known.get(), 0); };
    int rc = 0;
    while ((rc = sqlite3_step(tasks.get())) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(tasks.get(), 0);
        const std::string stored = columnBytes(tasks.get(), 1);
        const std::int64_t fingerprint = fingerprintOfStored(stored);
        // Index rows below the current ID have no task any more. With tasks 1, 3, 4 and an index
        // of 1, 2, 4, reaching 3 puts 2 among the gone and finds 3 unlisted, and then 4 meets 4.
        for (; knownRc == SQLITE_ROW && knownId() < id; knownRc = sqlite3_step(known.get()))
            gone.push_back(knownId());
        const bool listed = knownRc == SQLITE_ROW && knownId() == id;
        const bool same = listed && sqlite3_column_int64(known.get(), 1) == fingerprint;
        // Moves on only after the fingerprint has been compared, because the step replaces the row
        // it is read from.
        if (listed)
            knownRc = sqlite3_step(known.get());
        if (same)
            continue;
        if (listed)
            writes.dropWords(id);
        writes.addWords(id, stored);
        changed.emplace_back(id, fingerprint);
    }
    // A failed read must not pass for the end of the collection, or the tasks not reached would be
    // forgotten below.
    if (rc != SQLITE_DONE)
        collection.fail(rc);
    // What is left in the index lies beyond the collection's last ID; for an empty collection that
    // is the whole list.
    for (; knownRc == SQLITE_ROW; knownRc = sqlite3_step(known.get()))
        gone.push_back(knownId());
    if (knownRc != SQLITE_DONE)
        throw IndexFailure(index.db, knownRc);
    // Ends the reading of tasks before the loops below write to that table.
    sqlite3_reset(known.get());

    for (const auto& [id, fingerprint] : changed)
        writes.keep(id, fingerprint);
    for (const std::int64_t id : gone)
        writes.forget(id);
}

// Reads only the tasks the notes name, and indexes each anew where its wording changed.
void rereadNotedTasks(IndexWrites& writes, Index::Connection& index, Database& collection,
                      const std::set<std::int64_t>& noted) {
    const PreparedStatement task(collection.prepare("SELECT Kvex FROM Kvex WHERE ID = ?"));
    const PreparedStatement known(index.prepare("SELECT fingerprint FROM tasks WHERE id = ?"));
    for (const std::int64_t id : noted) {
        sqlite3_bind_int64(known.get(), 1, id);
        const int knownRc = sqlite3_step(known.get());
        if (knownRc != SQLITE_ROW && knownRc != SQLITE_DONE)
            throw IndexFailure(index.db, knownRc);
        const bool listed = knownRc == SQLITE_ROW;
        const std::int64_t knownPrint = listed ? sqlite3_column_int64(known.get(), 0) : 0;
        // Reset before writes.keep or writes.forget changes the table this statement reads. The
        // values needed from the row were copied above.
        sqlite3_reset(known.get());

        sqlite3_bind_int64(task.get(), 1, id);
        const int rc = sqlite3_step(task.get());
        if (rc == SQLITE_ROW) {
            const std::string stored = columnBytes(task.get(), 0);
            const std::int64_t fingerprint = fingerprintOfStored(stored);
            // A note says that a task was touched, not that its wording differs, so an equal
            // fingerprint saves the indexing.
            if (!listed || knownPrint != fingerprint) {
                if (listed)
                    writes.dropWords(id);
                writes.addWords(id, stored);
                writes.keep(id, fingerprint);
            }
        } else if (rc == SQLITE_DONE) {
            // The task was deleted. One both added and deleted since the last catch-up was never
            // listed, and nothing is to be done for it.
            if (listed)
                writes.forget(id);
        } else {
            collection.fail(rc);
        }
        sqlite3_reset(task.get());
    }
}

// Gives nullopt when no counter is stored, or when markCaughtUp stored an empty one because the
// header could not be relied on to count commits. The caller then compares all tasks.
std::optional<std::uint32_t> syncedCounter(Index::Connection& index) {
    const std::optional<std::string> text = index.value("counter");
    std::uint32_t counter = 0;
    if (!text ||
        std::from_chars(text->data(), text->data() + text->size(), counter).ec != std::errc())
        return std::nullopt;
    return counter;
}

// The tasks our writers changed since the last catch-up, when their notes account for every
// commit since: one note for each step of the change counter, the last with the header the file
// has now. Otherwise (another program wrote, or a note is missing) nullopt.
std::optional<std::set<std::int64_t>> notedTasks(Index::Connection& index, const std::string& path,
                                                 const std::optional<FileHeader>& header) {
    // Notes and counter continue from the collection last indexed, so they explain nothing about a
    // file at another path.
    if (!header || !countsCommits(*header) || index.value("collection") != path)
        return std::nullopt;
    const std::optional<std::uint32_t> from = syncedCounter(index);
    const std::uint32_t to = changeCounterOf(*header);
    // This runs when the stamp has changed. A counter that stood still or went back means the
    // change cannot be told from notes.
    if (!from || to <= *from)
        return std::nullopt;
    const PreparedStatement notes(
        index.prepare("SELECT counter, header, task FROM notes WHERE counter >= ? AND counter < ? "
                      "ORDER BY counter"));
    // A note's counter is the value its commit started from, so going from 7 to 9 needs the notes
    // 7 and 8, not 9.
    sqlite3_bind_int64(notes.get(), 1, *from);
    sqlite3_bind_int64(notes.get(), 2, to);
    std::set<std::int64_t> tasks;
    std::int64_t expected = *from;
    std::string lastHeader;
    int rc = 0;
    while ((rc = sqlite3_step(notes.get())) == SQLITE_ROW) {
        const std::int64_t counter = sqlite3_column_int64(notes.get(), 0);
        std::string after = columnBytes(notes.get(), 1);
        // A commit has one row for each task it changed, all with the same counter and header.
        // With counters 7, 7, 8 from 7, the first row moves expected to 8, the second matches
        // expected - 1 with the same header, and the third moves it to 9. A jump from 7 to 9 fails
        // both tests.
        if (counter == expected) {
            lastHeader = std::move(after);
            ++expected;
        } else if (counter != expected - 1 || after != lastHeader) {
            return std::nullopt; // a step without a note, or two commits claim one step
        }
        // A NULL task marks a commit that changed none: it fills its step of the counter and adds
        // nothing to reread.
        if (sqlite3_column_type(notes.get(), 2) != SQLITE_NULL)
            tasks.insert(sqlite3_column_int64(notes.get(), 2));
    }
    if (rc != SQLITE_DONE)
        throw IndexFailure(index.db, rc);
    const std::string now(reinterpret_cast<const char*>(header->data()), header->size());
    // The first test finds notes missing at the end. The second finds a file whose counter fits
    // but whose header is not the one our last writer left.
    if (expected != to || lastHeader != now)
        return std::nullopt;
    return tasks;
}

// What the next catch-up starts from: the change counter it is up to, and no older notes.
void markCaughtUp(Index::Connection& index, const std::optional<FileHeader>& header) {
    const bool counted = header && countsCommits(*header);
    // The empty text is no number, so syncedCounter gives nullopt next time and all tasks are
    // compared.
    index.setValue("counter", counted ? std::to_string(changeCounterOf(*header)) : "");
    const PreparedStatement forget(index.prepare("DELETE FROM notes WHERE counter < ?"));
    // Notes from the current counter on stay, as they describe steps after this catch-up. Without
    // a usable counter the limit is the largest integer, which clears the old notes.
    sqlite3_bind_int64(forget.get(), 1,
                       counted ? changeCounterOf(*header)
                               : std::numeric_limits<std::int64_t>::max());
    index.step(forget.get());
}

CatchUp bringUpToDate(Index::Connection& index, Database& collection,
                      const std::optional<FileHeader>& header, const std::string& stamp) {
    // Takes the write lock at the start, so the notes cannot change between being read and being
    // deleted. Words, fingerprints, stamp and counter are committed together: an interrupted
    // catch-up leaves the old stamp, and the next one does the work again.
    index.exec("BEGIN IMMEDIATE");
    try {
        IndexWrites writes(index);
        const std::optional<std::set<std::int64_t>> noted =
            notedTasks(index, collection.path(), header);
        if (noted)
            rereadNotedTasks(writes, index, collection, *noted);
        else
            compareEveryTask(writes, index, collection);
        index.setValue("collection", collection.path());
        index.setValue("stamp", stamp);
        markCaughtUp(index, header);
        index.exec("COMMIT");
        return noted ? CatchUp::FromNotes : CatchUp::ComparedEveryTask;
    } catch (...) {
        // Called directly and not through exec(), so that a failing rollback does not throw in
        // place of the error being passed on.
        sqlite3_exec(index.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Under one read lock on the collection: its header and stamp, then, where they differ from the
// index's, one reading of the tasks.
CatchUp catchUpIndex(Index::Connection& index, Database& collection) {
    const ReadTransaction reading(collection);
    // A read inside the transaction takes the lock before the header is read.
    const PreparedStatement lock(collection.prepare("PRAGMA schema_version"));
    if (const int rc = sqlite3_step(lock.get()); rc != SQLITE_ROW)
        collection.fail(rc);
    const std::optional<FileHeader> header = fileHeaderOf(collection.handle());
    const std::string stamp = fileStamp(collection.path(), header);
    // The usual quick way out, without a write lock on the index. The path is compared too, since
    // the stamp does not contain it.
    if (index.value("collection") == collection.path() && index.value("stamp") == stamp)
        return CatchUp::Unchanged;
    return bringUpToDate(index, collection, header, stamp);
}

// The words of the wording a snippet shows around the hits.
constexpr const char* snippetTokens = "12";

// A term counts when the index's own tokenizer finds at least one token in it, asked in the same
// role, prefix or whole word, that it will have in the expression.
std::string expressionFor(Index::Connection& index, std::string_view query) {
    return matchExpression(query, [&](std::string_view text, bool prefix) {
        return !termsOf(index.db, text, prefix ? TokenUse::Prefix : TokenUse::Query).empty();
    });
}

// Both snippet queries keep ?1 and ?2 for the marks. The texts are not copied, so marks must
// outlive the stepping of the statement.
void bindMarks(sqlite3_stmt* statement, const Marks& marks) {
    sqlite3_bind_text(statement, 1, marks.before.data(), int(marks.before.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, marks.after.data(), int(marks.after.size()), SQLITE_STATIC);
}

// Equal ranks keep the order of the tasks' numbers, so a listing never shuffles between runs.
struct Ranked {
    // The smaller rank is the better hit, as in the ascending ORDER BY of hitsWithSnippets. The
    // two orders must agree, because searchIndexMarkingBest lays one list over the other.
    double rank;
    std::int64_t id;
    bool operator<(const Ranked& other) const {
        return rank != other.rank ? rank < other.rank : id < other.id;
    }
};

// The hits without snippets: ranked as the engine finds them and sorted here, which is several
// times faster than the engine's sorter when a common word has hundreds of thousands of hits.
std::vector<Hit> rankedHits(Index::Connection& index, const std::string& expression,
                            std::size_t limit) {
    const std::string sql = std::string("SELECT rowid, ") + rankFunctionName +
                            "(words) FROM words WHERE words MATCH ?1";
    const PreparedStatement find(index.prepare(sql.c_str()));
    sqlite3_bind_text(find.get(), 1, expression.data(), int(expression.size()), SQLITE_STATIC);
    std::vector<Ranked> ranked;
    int rc = 0;
    while ((rc = sqlite3_step(find.get())) == SQLITE_ROW)
        ranked.push_back(
            {sqlite3_column_double(find.get(), 1), sqlite3_column_int64(find.get(), 0)});
    if (rc != SQLITE_DONE)
        throw IndexFailure(index.db, rc);
    // Sorts only as far as needed: with a limit of 20 and 5000 hits, the best 20 are put in order
    // and the rest left unsorted. The smaller of the two numbers keeps the iterator within the
    // list.
    const auto kept = ranked.begin() + std::ptrdiff_t(std::min(limit, ranked.size()));
    std::partial_sort(ranked.begin(), kept, ranked.end());
    std::vector<Hit> hits;
    hits.reserve(std::size_t(kept - ranked.begin()));
    for (auto hit = ranked.begin(); hit != kept; ++hit)
        hits.push_back({hit->id, {}});
    return hits;
}

// A snippet reads and splits the task's wording again, so the best ones are made in one pass.
std::vector<Hit> hitsWithSnippets(Index::Connection& index, const std::string& expression,
                                  const Marks& marks, std::size_t limit) {
    const std::string sql = std::string("SELECT rowid, snippet(words, 0, ?1, ?2, '…', ") +
                            snippetTokens + ") FROM words WHERE words MATCH ?3 ORDER BY " +
                            rankFunctionName + "(words), rowid LIMIT ?4";
    const PreparedStatement find(index.prepare(sql.c_str()));
    bindMarks(find.get(), marks);
    sqlite3_bind_text(find.get(), 3, expression.data(), int(expression.size()), SQLITE_STATIC);
    // A limit beyond the signed range turns negative here, which SQLite reads as no limit.
    sqlite3_bind_int64(find.get(), 4, static_cast<sqlite3_int64>(limit));
    std::vector<Hit> hits;
    int rc = 0;
    while ((rc = sqlite3_step(find.get())) == SQLITE_ROW)
        hits.push_back({sqlite3_column_int64(find.get(), 0), columnBytes(find.get(), 1)});
    if (rc != SQLITE_DONE)
        throw IndexFailure(index.db, rc);
    return hits;
}

// Without marks the cheaper way is taken, and the hits carry empty snippets. A QueryError from the
// expression passes through repairing untouched, since it is no fault of the index.
std::vector<Hit> searchIndex(Index::Connection& index, std::string_view query,
                             const std::optional<Marks>& marks, std::size_t limit) {
    const std::string expression = expressionFor(index, query);
    return marks ? hitsWithSnippets(index, expression, *marks, limit)
                 : rankedHits(index, expression, limit);
}

// Every hit best first, the first `marked` of them with snippets. A task looked up by its number
// costs a seek in each term's list of tasks, but a prefix is expanded anew at every lookup: then
// the best are marked in one more ranked pass instead.
std::vector<Hit> searchIndexMarkingBest(Index::Connection& index, std::string_view query,
                                        const Marks& marks, std::size_t marked) {
    const std::string expression = expressionFor(index, query);
    std::vector<Hit> hits = rankedHits(index, expression, everyHit);
    const std::size_t best = std::min(marked, hits.size());
    if (expression.find(prefixEnd) != std::string::npos) {
        std::vector<Hit> withSnippets = hitsWithSnippets(index, expression, marks, best);
        // The marked hits are the same tasks in the same order as the head of the full list, so
        // they can simply replace it.
        std::move(withSnippets.begin(), withSnippets.end(), hits.begin());
        return hits;
    }
    const std::string sql = std::string("SELECT snippet(words, 0, ?1, ?2, '…', ") + snippetTokens +
                            ") FROM words WHERE words MATCH ?3 AND rowid = ?4";
    const PreparedStatement find(index.prepare(sql.c_str()));
    bindMarks(find.get(), marks);
    sqlite3_bind_text(find.get(), 3, expression.data(), int(expression.size()), SQLITE_STATIC);
    for (std::size_t hit = 0; hit < best; ++hit) {
        // A statement that has been stepped must be reset before it takes a new binding. The marks
        // and the expression stay bound; only the task's number changes.
        sqlite3_reset(find.get());
        sqlite3_bind_int64(find.get(), 4, hits[hit].id);
        const int rc = sqlite3_step(find.get());
        // No row leaves the snippet empty and the hit in its place; only a real failure is thrown.
        if (rc == SQLITE_ROW)
            hits[hit].snippet = columnBytes(find.get(), 0);
        else if (rc != SQLITE_DONE)
            throw IndexFailure(index.db, rc);
    }
    return hits;
}

} // namespace

Index::Index(const std::string& indexFile)
    : m_file(indexFile) {
    // The error is not looked at: if the folder cannot be made, opening the file fails as well,
    // and open() falls back to memory.
    std::error_code error;
    fs::create_directories(fs::path(indexFile).parent_path(), error);
    try {
        m_connection = openIndex(indexFile);
    } catch (const Error&) {
        open();
    }
}

Index::~Index() = default;

// Damaged, of another layout, or not a database: made anew. Failing that, kept in memory.
void Index::open() {
    // The old connection must be closed before its files are removed. The file gets one fresh
    // attempt; an index in memory lasts only as long as this object. If that cannot be opened
    // either, the error goes to the caller.
    m_connection.reset();
    removeIndexFile(m_file);
    try {
        m_connection = openIndex(m_file);
    } catch (const Error&) {
        m_connection = openIndex(":memory:");
        m_inMemory = true;
    }
}

// The step may run twice, so it must be able to start over from nothing; a catch-up can, as its
// transaction is rolled back on failure. An index made anew has no stamp, so the repeated catch-up
// compares all tasks. Failures other than damage, such as a busy index, and a second failure go to
// the caller.
template <typename Step> auto Index::repairing(Step step) {
    try {
        return step(*m_connection);
    } catch (const IndexFailure& failure) {
        if (!failure.damage())
            throw;
    }
    open();
    return step(*m_connection);
}

CatchUp Index::catchUp(Database& collection) {
    return repairing([&](Connection& index) { return catchUpIndex(index, collection); });
}

std::vector<Hit> Index::search(std::string_view query, const std::optional<Marks>& marks,
                               std::size_t limit) {
    return repairing([&](Connection& index) { return searchIndex(index, query, marks, limit); });
}

std::vector<Hit> Index::searchMarkingBest(std::string_view query, const Marks& marks,
                                          std::size_t marked) {
    return repairing(
        [&](Connection& index) { return searchIndexMarkingBest(index, query, marks, marked); });
}

} // namespace kordemon::search
