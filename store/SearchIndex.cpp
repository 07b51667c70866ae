#include "SearchIndex.h"

#include "Database.h"
#include "Error.h"
#include "SearchTokenizer.h"
#include "Statement.h"
#include "TextCodec.h"
#include "Texts.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kordemon::search {

namespace fs = std::filesystem;

namespace {

// Changes with the index's layout: an index of another layout is made anew.
constexpr const char* indexLayout = "1";

constexpr const char* indexSchema =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY, fingerprint INTEGER NOT NULL);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(wording, tokenize = 'kordemon');";

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// What changes whenever a program commits to the collection: its size and time, the change
// counter in its header, and the same of a write-ahead log beside it.
std::string fileStamp(const std::string& path) {
    std::string stamp;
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
    unsigned char header[28] = {};
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        if (std::fread(header, 1, sizeof header, file) == sizeof header)
            for (int i = 24; i < 28; ++i)
                stamp += std::to_string(header[i]) + ",";
        std::fclose(file);
    }
    return stamp;
}

std::string cacheFolder() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome != nullptr && cacheHome[0] == '/')
        return std::string(cacheHome) + "/kordemon/search";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.cache/kordemon/search";
}

bool isDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB || rc == SQLITE_SCHEMA;
}

// An engine failure on the index; damage says the index must be made anew.
class IndexFailure : public Error {
public:
    IndexFailure(sqlite3* db, int rc)
        : Error(sqlite3_errmsg(db))
        , m_damage(isDamage(rc)) {}
    bool damage() const { return m_damage; }

private:
    bool m_damage;
};

struct Term {
    std::string text;
    bool prefix = false;
    bool excluded = false;
    bool orMark = false;
};

std::string quoted(const Term& term) {
    std::string result = "\"";
    for (const char c : term.text)
        result += c == '"' ? std::string("\"\"") : std::string(1, c);
    return result + (term.prefix ? "\" *" : "\"");
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::vector<Term> termsOfQuery(std::string_view query) {
    std::vector<Term> terms;
    for (std::size_t i = 0; i < query.size();) {
        if (isSpace(query[i])) {
            ++i;
            continue;
        }
        Term term;
        if (query[i] == '-' && i + 1 < query.size() && !isSpace(query[i + 1])) {
            term.excluded = true;
            ++i;
        }
        if (query[i] == '"') {
            const std::size_t close = query.find('"', i + 1);
            if (close == query.npos)
                throw QueryError(texts::searchQuoteOpen);
            term.text = std::string(query.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < query.size() && !isSpace(query[end]) && query[end] != '"')
                ++end;
            term.text = std::string(query.substr(i, end - i));
            i = end;
            term.orMark = !term.excluded && (term.text == "OR" || term.text == "ИЛИ");
        }
        while (i < query.size() && query[i] == '*') {
            term.prefix = true;
            ++i;
        }
        while (!term.text.empty() && term.text.back() == '*') {
            term.prefix = true;
            term.text.pop_back();
        }
        terms.push_back(std::move(term));
    }
    return terms;
}

} // namespace

std::string matchExpression(std::string_view query,
                            const std::function<bool(std::string_view, bool)>& hasTerms) {
    std::vector<std::vector<Term>> clauses; // each a set of alternatives
    std::vector<Term> excluded;
    bool orPending = false;
    for (Term& term : termsOfQuery(query)) {
        if (term.orMark) {
            if (clauses.empty() || orPending)
                throw QueryError(texts::searchOrAlone);
            orPending = true;
            continue;
        }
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
            clauses.back().push_back(std::move(term));
            orPending = false;
        } else {
            clauses.push_back({std::move(term)});
        }
    }
    if (orPending)
        throw QueryError(texts::searchOrAlone);
    if (clauses.empty())
        throw QueryError(excluded.empty() ? texts::searchNoWords : texts::searchOnlyExcluded);
    std::string expression;
    for (const std::vector<Term>& alternatives : clauses) {
        expression += expression.empty() ? "(" : " AND (";
        for (std::size_t i = 0; i < alternatives.size(); ++i)
            expression += (i > 0 ? " OR " : "") + quoted(alternatives[i]);
        expression += ")";
    }
    for (const Term& term : excluded)
        expression += " NOT " + quoted(term);
    return expression;
}

std::string indexFileFor(const std::string& collectionPath) {
    std::error_code error;
    fs::path full = fs::weakly_canonical(fs::absolute(collectionPath, error), error);
    if (error)
        full = collectionPath;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.db",
                  static_cast<unsigned long long>(fnv1a(full.string())));
    return cacheFolder() + "/" + name;
}

struct Index::Connection {
    explicit Connection(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
            throw Error(fillIn(texts::searchIndexUnopened, {file}));
        }
        try {
            sqlite3_busy_timeout(db, 5000);
            registerTokenizer(db);
            exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
            exec(indexSchema);
            if (value("layout").value_or(indexLayout) != indexLayout)
                throw IndexFailure(db, SQLITE_CORRUPT);
            setValue("layout", indexLayout);
        } catch (...) {
            sqlite3_close_v2(db); // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~Connection() { sqlite3_close_v2(db); }

    void exec(const char* sql) {
        if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
            throw IndexFailure(db, rc);
    }

    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); rc != SQLITE_OK)
            throw IndexFailure(db, rc);
        return statement;
    }

    void step(sqlite3_stmt* statement) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw IndexFailure(db, rc);
    }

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
        sqlite3_bind_text(write.get(), 2, value.data(), int(value.size()), SQLITE_STATIC);
        step(write.get());
    }

    sqlite3* db = nullptr;
};

namespace {

std::unique_ptr<Index::Connection> openIndex(const std::string& file) {
    return std::make_unique<Index::Connection>(file);
}

void removeIndexFile(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((file + suffix).c_str());
}

} // namespace

namespace {

void catchUpIndex(Index::Connection& index, Database& collection) {
    const std::string stamp = fileStamp(collection.path());
    if (index.value("collection") == collection.path() && index.value("stamp") == stamp)
        return;

    // One reading of the collection, one write of the index.
    const bool ownReading = sqlite3_get_autocommit(collection.handle()) != 0;
    if (ownReading)
        collection.exec("BEGIN");
    index.exec("BEGIN IMMEDIATE");
    try {
        const PreparedStatement tasks(collection.prepare("SELECT ID, Kvex FROM Kvex ORDER BY ID"));
        const PreparedStatement known(
            index.prepare("SELECT id, fingerprint FROM tasks ORDER BY id"));
        const PreparedStatement drop(index.prepare("DELETE FROM words WHERE rowid = ?"));
        const PreparedStatement add(
            index.prepare("INSERT INTO words (rowid, wording) VALUES (?, ?)"));
        std::vector<std::pair<std::int64_t, std::int64_t>> changed;
        std::vector<std::int64_t> gone;

        int knownRc = sqlite3_step(known.get());
        const auto dropWords = [&](std::int64_t id) {
            sqlite3_bind_int64(drop.get(), 1, id);
            index.step(drop.get());
        };
        int rc = 0;
        while ((rc = sqlite3_step(tasks.get())) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(tasks.get(), 0);
            const std::string stored = columnBytes(tasks.get(), 1);
            const auto fingerprint = static_cast<std::int64_t>(fnv1a(stored));
            while (knownRc == SQLITE_ROW && sqlite3_column_int64(known.get(), 0) < id) {
                gone.push_back(sqlite3_column_int64(known.get(), 0));
                knownRc = sqlite3_step(known.get());
            }
            const bool listed = knownRc == SQLITE_ROW && sqlite3_column_int64(known.get(), 0) == id;
            if (listed && sqlite3_column_int64(known.get(), 1) == fingerprint) {
                knownRc = sqlite3_step(known.get());
                continue;
            }
            if (listed) {
                dropWords(id);
                knownRc = sqlite3_step(known.get());
            }
            const std::string wording = storedTextToUtf8(stored);
            sqlite3_bind_int64(add.get(), 1, id);
            sqlite3_bind_text(add.get(), 2, wording.data(), int(wording.size()), SQLITE_STATIC);
            index.step(add.get());
            changed.emplace_back(id, fingerprint);
        }
        if (rc != SQLITE_DONE)
            collection.fail(rc);
        for (; knownRc == SQLITE_ROW; knownRc = sqlite3_step(known.get()))
            gone.push_back(sqlite3_column_int64(known.get(), 0));
        if (knownRc != SQLITE_DONE)
            throw IndexFailure(index.db, knownRc);
        sqlite3_reset(known.get());

        const PreparedStatement keep(index.prepare("INSERT OR REPLACE INTO tasks VALUES (?, ?)"));
        for (const auto& [id, fingerprint] : changed) {
            sqlite3_bind_int64(keep.get(), 1, id);
            sqlite3_bind_int64(keep.get(), 2, fingerprint);
            index.step(keep.get());
        }
        const PreparedStatement forget(index.prepare("DELETE FROM tasks WHERE id = ?"));
        for (const std::int64_t id : gone) {
            dropWords(id);
            sqlite3_bind_int64(forget.get(), 1, id);
            index.step(forget.get());
        }
        index.setValue("collection", collection.path());
        index.setValue("stamp", stamp);
        index.exec("COMMIT");
    } catch (...) {
        sqlite3_exec(index.db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (ownReading)
            sqlite3_exec(collection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (ownReading)
        collection.exec("COMMIT");
}

std::vector<Hit> searchIndex(Index::Connection& index, std::string_view query, const Marks& marks,
                             std::size_t limit) {
    const std::string expression = matchExpression(query, [&](std::string_view text, bool prefix) {
        return !termsOf(index.db, text, prefix ? TokenUse::Prefix : TokenUse::Query).empty();
    });
    const PreparedStatement find(
        index.prepare("SELECT rowid, snippet(words, 0, ?, ?, '…', 12) FROM words "
                      "WHERE words MATCH ? ORDER BY rank LIMIT ?"));
    sqlite3_bind_text(find.get(), 1, marks.before.data(), int(marks.before.size()), SQLITE_STATIC);
    sqlite3_bind_text(find.get(), 2, marks.after.data(), int(marks.after.size()), SQLITE_STATIC);
    sqlite3_bind_text(find.get(), 3, expression.data(), int(expression.size()), SQLITE_STATIC);
    sqlite3_bind_int64(find.get(), 4, static_cast<sqlite3_int64>(limit));
    std::vector<Hit> hits;
    int rc = 0;
    while ((rc = sqlite3_step(find.get())) == SQLITE_ROW)
        hits.push_back({sqlite3_column_int64(find.get(), 0), columnBytes(find.get(), 1)});
    if (rc != SQLITE_DONE)
        throw IndexFailure(index.db, rc);
    return hits;
}

} // namespace

Index::Index(const std::string& indexFile)
    : m_file(indexFile) {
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
    m_connection.reset();
    removeIndexFile(m_file);
    try {
        m_connection = openIndex(m_file);
    } catch (const Error&) {
        m_connection = openIndex(":memory:");
        m_inMemory = true;
    }
}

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

void Index::catchUp(Database& collection) {
    repairing([&](Connection& index) { catchUpIndex(index, collection); });
}

std::vector<Hit> Index::search(std::string_view query, const Marks& marks, std::size_t limit) {
    return repairing([&](Connection& index) { return searchIndex(index, query, marks, limit); });
}

} // namespace kordemon::search
