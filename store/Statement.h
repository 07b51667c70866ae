#pragma once

#include "Database.h"

#include <sqlite3.h>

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

inline std::string sqlText(const unsigned char* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

} // namespace kordemon
