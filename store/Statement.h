#pragma once

#include "store/Database.h"

#include <sqlite3.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

// Statement handles as the table component's files use them; PreparedStatement finalizes.
namespace kordemon {

// Resets a statement when a use ends, so no read lock outlives the command.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement)
        : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

// A column's value as bytes. The engine gives a null pointer for an empty value, and also when it
// runs out of memory converting one: that is raised, never read as an empty value.
inline std::string columnBytes(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    if (bytes == nullptr && sqlite3_errcode(sqlite3_db_handle(statement)) == SQLITE_NOMEM)
        throw std::bad_alloc();
    return {bytes != nullptr ? bytes : "", size};
}

inline std::string sqlText(const unsigned char* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

// One statement of a connection: values bound by place, each step within the connection's
// statement time limit, the current row read by column. Every failure of the engine is raised
// as the connection's Error.
class Statement {
public:
    // Persistent: kept for the connection's lifetime (the cursor's moves), which the engine
    // places accordingly.
    enum class Lifetime { OneUse, Persistent };

    Statement(Database& database, const std::string& sql, Lifetime lifetime = Lifetime::OneUse);

    sqlite3_stmt* get() const { return m_statement.get(); }

    void bind(int place, std::int64_t value);
    void bindOrNull(int place, const std::optional<std::int64_t>& value);
    // Text and bytes are bound without a copy (a picture can be megabytes), so they must outlive
    // the statement's use; a temporary is refused at compile time.
    void bindText(int place, std::string_view text);
    void bindText(int place, std::string&& text) = delete;
    void bindTextOrNull(int place, const std::optional<std::string>& text);
    void bindTextOrNull(int place, std::optional<std::string>&& text) = delete;
    void bindBlob(int place, std::string_view bytes);
    void bindBlob(int place, std::string&& bytes) = delete;
    void bindBlobOrNull(int place, const std::optional<std::string>& bytes);
    void bindBlobOrNull(int place, std::optional<std::string>&& bytes) = delete;
    void bindNull(int place);

    // Steps to the next row: true at a row, false past the last.
    bool next();
    // Runs the statement to its end.
    void run();
    // One step, for a caller that takes the engine's result code as it is.
    int step();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::string bytes(int column) const { return columnBytes(get(), column); }
    std::optional<std::string> optionalBytes(int column) const;
    std::string text(int column) const;

private:
    void check(int rc) const;

    Database* m_database;
    PreparedStatement m_statement;
};

} // namespace kordemon
