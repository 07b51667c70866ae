/*
 * Runs the cursor's prepared statements over the task table and turns their results into rows, and
 * stores written fields through statements prepared for each call. The four moves share one path
 * that binds the starting key and the condition's value, then reads at most one row. A picture
 * takes two steps instead: a query finds its row ID and stored type, then the bytes are read
 * through a blob handle or taken from the query itself. The condition's field is part of the SQL
 * built at construction, so another condition needs another object.
 */
#include "store/TaskRows.h"

#include "store/Statement.h"

#include <sqlite3.h>

#include <memory>

namespace kordemon::task {

namespace {

using Lifetime = Statement::Lifetime;

// The column is the place in the result, while the field decides how it is read. A NULL gives a
// default Value, whose null flag is true.
Value valueOf(const Statement& statement, int column, Field field) {
    if (statement.isNull(column))
        return {};
    if (kFields[field].integerFamily)
        return {false, statement.integer(column), {}};
    return {false, 0, statement.bytes(column)};
}

struct BlobCloser {
    void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};

} // namespace

struct TaskRows::Statements {
    explicit Statements(Database& database, const CursorSql& sql)
        : first(database, sql.first, Lifetime::Persistent)
        , last(database, sql.last, Lifetime::Persistent)
        , after(database, sql.after, Lifetime::Persistent)
        , before(database, sql.before, Lifetime::Persistent)
        , byId(database, sql.byId, Lifetime::Persistent)
        , picture(database, sql.picture, Lifetime::Persistent)
        , count(database, sql.count, Lifetime::Persistent) {}

    Statement first, last, after, before, byId, picture, count;
};

TaskRows::TaskRows(Database& database, std::optional<Condition> condition)
    : m_database(database)
    , m_condition(std::move(condition))
    , m_statements(std::make_unique<Statements>(database, cursorSql(m_condition))) {}

TaskRows::~TaskRows() = default;

std::optional<Row> TaskRows::first() {
    return move(m_statements->first, std::nullopt);
}

std::optional<Row> TaskRows::last() {
    return move(m_statements->last, std::nullopt);
}

std::optional<Row> TaskRows::after(std::int64_t id) {
    return move(m_statements->after, id);
}

std::optional<Row> TaskRows::before(std::int64_t id) {
    return move(m_statements->before, id);
}

// The first and last statements have no ?1, yet index 2 is still valid for them, because SQLite
// numbers parameters up to the highest one used.
std::optional<Row> TaskRows::move(Statement& statement, std::optional<std::int64_t> fromId) {
    StatementUse use(statement.get());
    if (fromId)
        statement.bind(1, *fromId);
    if (m_condition)
        statement.bind(2, m_condition->value);
    return readRow(statement);
}

std::optional<Row> TaskRows::byId(std::int64_t id) {
    Statement& statement = m_statements->byId;
    StatementUse use(statement.get());
    statement.bind(1, id);
    return readRow(statement);
}

std::optional<Row> TaskRows::readRow(Statement& statement) {
    if (!statement.next())
        return std::nullopt;
    Row row;
    row.id = statement.integer(0);
    int column = 0;
    // This walks the same list the SELECT was built from, so column and field stay in step. A
    // field outside that list keeps its default null, which says nothing about what is stored.
    for (Field field : recordColumns())
        row.values[field] = valueOf(statement, column++, field);
    return row;
}

std::optional<std::int64_t> TaskRows::count() {
    Statement& statement = m_statements->count;
    StatementUse use(statement.get());
    if (statement.step() != SQLITE_ROW)
        return std::nullopt;
    return statement.integer(0);
}

std::optional<std::string> TaskRows::picture(std::int64_t id) {
    // The type query and the blob read must see the same state of the row, so one transaction
    // spans both.
    const ReadTransaction reading(m_database);
    return readPicture(id);
}

// Text and bytes are read straight from the engine's pages into the buffer; a number stored in
// the picture column reads as its text, as the engine converts it.
std::optional<std::string> TaskRows::readPicture(std::int64_t id) {
    Statement& statement = m_statements->picture;
    StatementUse use(statement.get());
    statement.bind(1, id);
    if (!statement.next())
        return std::nullopt;
    const std::string type = statement.text(1);
    // A blob handle opens only on a text or blob value. For NULL the query's CASE has no matching
    // branch, so column 2 is NULL too.
    if (type == "blob" || type == "text")
        return readBlob(statement.integer(0));
    return statement.optionalBytes(2);
}

std::string TaskRows::readBlob(std::int64_t rowid) {
    std::string bytes;
    int rc = SQLITE_OK;
    {
        sqlite3_blob* raw = nullptr;
        rc = sqlite3_blob_open(m_database.handle(), "main", kTable, kFields[kDec].name, rowid, 0,
                               &raw);
        // The handle closes at the end of this scope, before the result code is checked, so an
        // error raised there leaves no blob open.
        const std::unique_ptr<sqlite3_blob, BlobCloser> blob(raw);
        if (rc == SQLITE_OK) {
            bytes.resize(static_cast<std::size_t>(sqlite3_blob_bytes(raw)));
            rc = sqlite3_blob_read(raw, bytes.data(), sqlite3_blob_bytes(raw), 0);
        }
    }
    m_database.check(rc);
    return bytes;
}

// The null flag wins over whatever the other members hold. Places count from 1, as SQLite's
// parameters do.
void TaskRows::bindValue(Statement& statement, int place, Field field, const Value& value) {
    if (value.null)
        statement.bindNull(place);
    else if (kFields[field].integerFamily)
        statement.bind(place, value.integer);
    else if (field == kKvex)
        statement.bindText(place, value.bytes);
    else
        statement.bindBlob(place, value.bytes);
}

std::int64_t TaskRows::insert(const Values& values, const std::vector<Field>& fields) {
    Statement statement(m_database, insertSql(fields));
    int place = 1;
    for (Field field : fields)
        bindValue(statement, place++, field, values[field]);
    statement.run();
    // The row ID serves as the task's key because ID is the table's integer primary key, which
    // checkTaskTable requires.
    return m_database.lastInsertedRow();
}

bool TaskRows::update(std::int64_t id, const Values& values, const std::vector<Field>& fields) {
    Statement statement(m_database, updateSql(fields));
    int place = 1;
    for (Field field : fields)
        bindValue(statement, place++, field, values[field]);
    // After the loop, place is one past the last field: with two fields they take 1 and 2, and the
    // key takes 3.
    statement.bind(place, id);
    statement.run();
    return m_database.changes() != 0;
}

} // namespace kordemon::task
