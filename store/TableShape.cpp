#include "store/TableShape.h"

#include "store/Error.h"
#include "store/Statement.h"
#include "store/TaskSql.h"
#include "store/Texts.h"

#include <sqlite3.h>

#include <array>
#include <optional>

namespace kordemon::task {

namespace {

[[noreturn]] void refuse(const std::string& owner, const std::string& text) {
    throw Error(owner + ": " + text);
}

// A view, a virtual table or a table without row IDs cannot give each task its own key.
int checkTableKind(sqlite3* db, const std::string& owner, const std::string& filePath) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, tableKindSql().c_str(), -1, &raw, nullptr);
    const PreparedStatement statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE)
        throw Error(fillIn(texts::noSuchTable, {kTable}) + "\n" + filePath);
    if (rc != SQLITE_ROW)
        return rc;
    const std::string type = sqlText(sqlite3_column_text(raw, 0));
    if (type != "table")
        refuse(owner, fillIn(texts::notATable, {kTable, type, filePath}));
    if (sqlite3_column_int(raw, 1) != 0)
        refuse(owner, fillIn(texts::notRowKey, {filePath}));
    return SQLITE_OK;
}

// Binds the five fields by name, checks that each stored column is of the field's family, and
// that ID is the row key.
int checkFields(sqlite3* db, const std::string& owner, const std::string& filePath) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, tableColumnsSql().c_str(), -1, &raw, nullptr);
    const PreparedStatement statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    std::array<std::optional<std::string>, kFieldCount> declared;
    int keyColumns = 0;
    bool idIsKey = false;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto field = fieldNamed(sqlText(sqlite3_column_text(raw, 0)));
        const bool key = sqlite3_column_int(raw, 2) != 0;
        keyColumns += key;
        if (field)
            declared[*field] = sqlText(sqlite3_column_text(raw, 1));
        if (key && field == kID)
            idIsKey = true;
    }
    if (rc != SQLITE_DONE)
        return rc;
    for (const FieldRow& field : kFields) {
        const auto& type = declared[field.field];
        if (!type)
            refuse(owner, fillIn(texts::fieldNotFound, {field.name}));
        const std::string actual = type->empty() ? texts::noDeclaredType : *type;
        if (!declaredTypeFits(field.field, *type))
            refuse(owner, fillIn(texts::typeMismatch, {field.name, field.expected, actual}));
    }
    // Only a column declared exactly INTEGER and the table's sole key is the row ID itself.
    if (!idIsKey || keyColumns != 1 || !isRowIdType(*declared[kID]))
        refuse(owner, fillIn(texts::notRowKey, {filePath}));
    return SQLITE_OK;
}

} // namespace

int checkTaskTable(sqlite3* db, const std::string& owner, const std::string& filePath) {
    const int rc = checkTableKind(db, owner, filePath);
    return rc == SQLITE_OK ? checkFields(db, owner, filePath) : rc;
}

} // namespace kordemon::task
