#pragma once

#include "store/Database.h"

#include <sqlite3.h>

#include <new>
#include <string>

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

} // namespace kordemon
