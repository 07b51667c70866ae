#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace kordemon::testing {

// One stored task for a test table; an empty optional is a NULL field.
struct TaskRow {
    std::optional<std::string> kvex;
    std::optional<int> level;
    std::optional<int> pr;
    std::optional<std::string> dec;
};

// The tests' own copy of the task table file contract, written out apart from the product's
// (store/Schema.h) so that a change to either one shows: SchemaContractTest compares the files
// the two make. Every test that needs a task file makes it from this copy.
inline constexpr const char* kTaskTableSchema =
    "CREATE TABLE Kvex (ID INTEGER PRIMARY KEY AUTOINCREMENT, Kvex TEXT, Level SMALLINT, "
    "Pr SMALLINT, Dec BLOB);"
    "CREATE INDEX KvexLevel ON Kvex(Level);"
    "CREATE INDEX KvexPr ON Kvex(Pr);";

struct RawStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using RawStatement = std::unique_ptr<sqlite3_stmt, RawStatementFinalizer>;

// A raw connection for preparing and checking test files, independent of the code under test.
class RawDb {
public:
    // Creates the file unless the flags say otherwise (SQLITE_OPEN_READWRITE alone: it must exist).
    explicit RawDb(const std::filesystem::path& path,
                   int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            const std::string text = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error(text + ": " + path.string());
        }
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(text + " in " + sql);
        }
    }

    RawStatement prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + " in " + sql);
        return RawStatement(statement);
    }

    void insert(const TaskRow& row) {
        const RawStatement statement =
            prepare("INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?)");
        if (row.kvex)
            sqlite3_bind_text(statement.get(), 1, row.kvex->data(), int(row.kvex->size()),
                              SQLITE_TRANSIENT);
        if (row.level)
            sqlite3_bind_int(statement.get(), 2, *row.level);
        if (row.pr)
            sqlite3_bind_int(statement.get(), 3, *row.pr);
        if (row.dec)
            sqlite3_bind_blob(statement.get(), 4, row.dec->data(), int(row.dec->size()),
                              SQLITE_TRANSIENT);
        if (sqlite3_step(statement.get()) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

    // The first column of every row of a query, as text ("NULL" for NULL).
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        const RawStatement statement = prepare(sql);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            const auto* text = sqlite3_column_blob(statement.get(), 0);
            values.push_back(
                sqlite3_column_type(statement.get(), 0) == SQLITE_NULL
                    ? std::string("NULL")
                    : std::string(static_cast<const char*>(text),
                                  std::size_t(sqlite3_column_bytes(statement.get(), 0))));
        }
        return values;
    }

    std::string scalar(const std::string& sql) {
        const auto values = column(sql);
        return values.empty() ? std::string() : values.front();
    }

    sqlite3* handle() { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/kordemon-test-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot create a temporary folder");
        m_path = pattern;
    }
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Creates a task table file with these rows (IDs 1, 2, 3, ... in order).
inline void createTaskFile(const std::filesystem::path& path,
                           const std::vector<TaskRow>& rows = {}) {
    RawDb db(path);
    db.exec(kTaskTableSchema);
    db.exec("BEGIN");
    for (const auto& row : rows)
        db.insert(row);
    db.exec("COMMIT");
}

inline std::string readFile(const std::filesystem::path& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace kordemon::testing
