#include "store/TableShape.h"

#include "store/Error.h"
#include "store/Statement.h"
#include "store/TaskSql.h"
#include "store/Texts.h"

#include <array>
#include <optional>

namespace kordemon::task {

namespace {

[[noreturn]] void refuse(const std::string& owner, const std::string& text) {
    throw TableRefused(owner + ": " + text);
}

// A view, a virtual table or a table without row IDs cannot give each task its own key.
void checkTableKind(Database& database, const std::string& owner) {
    const std::string& filePath = database.path();
    Statement statement(database, tableKindSql());
    if (!statement.next())
        throw TableRefused(fillIn(texts::noSuchTable, {kTable}) + "\n" + filePath);
    const std::string type = statement.text(0);
    if (type != "table")
        refuse(owner, fillIn(texts::notATable, {kTable, type, filePath}));
    if (statement.integer(1) != 0)
        refuse(owner, fillIn(texts::notRowKey, {filePath}));
}

// Binds the five fields by name, checks that each stored column is of the field's family, and
// that ID is the row key.
void checkFields(Database& database, const std::string& owner) {
    Statement statement(database, tableColumnsSql());
    std::array<std::optional<std::string>, kFieldCount> declared;
    int keyColumns = 0;
    bool idIsKey = false;
    while (statement.next()) {
        const auto field = fieldNamed(statement.text(0));
        const bool key = statement.integer(2) != 0;
        keyColumns += key;
        if (field)
            declared[*field] = statement.text(1);
        if (key && field == kID)
            idIsKey = true;
    }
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
        refuse(owner, fillIn(texts::notRowKey, {database.path()}));
}

} // namespace

void checkTaskTable(Database& database, const std::string& owner) {
    checkTableKind(database, owner);
    checkFields(database, owner);
}

} // namespace kordemon::task
