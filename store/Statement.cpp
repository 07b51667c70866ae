/*
 * Carries one SQL statement from preparation through binding and stepping to reading columns.
 * Values are bound first, then next() or run() steps, and the column readers are meaningful only
 * while next() has just returned true. The connection is held as a plain pointer and used for
 * stepping and for errors, so it must outlive the statement.
 */
#include "store/Statement.h"

namespace kordemon {

namespace {

PreparedStatement prepared(Database& database, const std::string& sql,
                           Statement::Lifetime lifetime) {
    return lifetime == Statement::Lifetime::Persistent ? database.preparePersistent(sql)
                                                       : database.prepare(sql.c_str());
}

} // namespace

Statement::Statement(Database& database, const std::string& sql, Lifetime lifetime)
    : m_database(&database)
    , m_statement(prepared(database, sql, lifetime)) {}

void Statement::check(int rc) const {
    m_database->check(rc);
}

// Places count from 1, while the columns read back count from 0.
void Statement::bind(int place, std::int64_t value) {
    check(sqlite3_bind_int64(get(), place, value));
}

void Statement::bindOrNull(int place, const std::optional<std::int64_t>& value) {
    if (value)
        bind(place, *value);
    else
        bindNull(place);
}

void Statement::bindText(int place, std::string_view text) {
    // A view with a null data pointer binds SQL NULL; an empty std::string binds empty text.
    check(sqlite3_bind_text64(get(), place, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bindTextOrNull(int place, const std::optional<std::string>& text) {
    if (text)
        bindText(place, *text);
    else
        bindNull(place);
}

void Statement::bindBlob(int place, std::string_view bytes) {
    check(sqlite3_bind_blob64(get(), place, bytes.data(), bytes.size(), SQLITE_STATIC));
}

void Statement::bindBlobOrNull(int place, const std::optional<std::string>& bytes) {
    if (bytes)
        bindBlob(place, *bytes);
    else
        bindNull(place);
}

void Statement::bindNull(int place) {
    check(sqlite3_bind_null(get(), place));
}

int Statement::step() {
    return m_database->step(get());
}

bool Statement::next() {
    const int rc = step();
    // SQLITE_DONE is the normal end, so only other codes besides a row go to fail().
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        m_database->fail(rc);
    return rc == SQLITE_ROW;
}

void Statement::run() {
    while (next()) {
    }
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(get(), column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(get(), column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    // Asked before reading, because integer() gives 0 for NULL as well as for a stored 0.
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

std::optional<std::string> Statement::optionalBytes(int column) const {
    if (isNull(column))
        return std::nullopt;
    return bytes(column);
}

std::string Statement::text(int column) const {
    const unsigned char* text = sqlite3_column_text(get(), column);
    if (text == nullptr && sqlite3_errcode(sqlite3_db_handle(get())) == SQLITE_NOMEM)
        throw std::bad_alloc();
    // Copying stops at the first zero byte: a stored "ab\0cd" gives "ab" here, while bytes()
    // returns all five.
    return sqlText(text);
}

} // namespace kordemon
