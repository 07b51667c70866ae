/*
 * Builds the component's SQL from the field table and parses the filter into a field and a number.
 * Names are joined into the text, while values are left as parameters. The column list of a record
 * read comes from one shared list, which the row reader walks in the same order.
 */
#include "store/TaskSql.h"

#include <charconv>

namespace kordemon::task {

namespace {

// Only spaces are dropped, not tabs: for "  Pr " the first kept index is 2 and the last is 3, so
// two characters remain.
std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string nameOf(Field field) {
    return kFields[field].name;
}

std::string table() {
    return kTable;
}

// The suffix follows each name: Level and Pr with " = ?" give "Level = ?, Pr = ?".
std::string namesOf(const std::vector<Field>& fields, std::string_view after) {
    std::string names;
    for (Field field : fields)
        names += (names.empty() ? "" : ", ") + nameOf(field) + std::string(after);
    return names;
}

} // namespace

ParsedFilter parseFilter(std::string_view text) {
    constexpr ParsedFilter refused{FilterVerdict::Refused, {}};
    if (trimmed(text).empty())
        return {FilterVerdict::Blank, {}};
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return refused;
    const std::optional<Field> field = fieldNamed(trimmed(text.substr(0, equals)));
    const std::string_view digits = trimmed(text.substr(equals + 1));
    // Seven characters, a minus sign included, cannot overflow the 64-bit value.
    if (!field || !kFields[*field].filterable || digits.empty() || digits.size() > 7)
        return refused;
    std::int64_t value = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, value);
    // Parsing stops at the first character that is no digit, so "5x" ends early and is refused.
    if (error != std::errc() || end != last)
        return refused;
    return {FilterVerdict::Accepted, {*field, value}};
}

const std::vector<Field>& recordColumns() {
    static const std::vector<Field> columns = [] {
        std::vector<Field> fields;
        for (const FieldRow& row : kFields)
            if (row.readWithRecord)
                fields.push_back(row.field);
        return fields;
    }();
    return columns;
}

CursorSql cursorSql(const std::optional<Condition>& condition) {
    const std::string key = nameOf(kID);
    const std::string select = "SELECT " + namesOf(recordColumns(), "") + " FROM " + table() + " ";
    const std::string filter = condition ? " AND " + nameOf(condition->field) + " = ?2" : "";
    // WHERE 1 in the first and last statements lets the filter begin with AND: on Level the first
    // one ends "WHERE 1 AND Level = ?2 ORDER BY ID LIMIT 1".
    const std::string forward = filter + " ORDER BY " + key + " LIMIT 1";
    const std::string backward = filter + " ORDER BY " + key + " DESC LIMIT 1";
    // typeof() reads only the record header, so the picture itself is left to the blob read.
    const std::string picture = nameOf(kDec);
    // The texts fill CursorSql by position, and as all are strings, a swapped pair would still
    // compile.
    return {
        select + "WHERE 1" + forward,
        select + "WHERE 1" + backward,
        select + "WHERE " + key + " > ?1" + forward,
        select + "WHERE " + key + " < ?1" + backward,
        select + "WHERE " + key + " = ?1",
        "SELECT rowid, typeof(" + picture + "), CASE WHEN typeof(" + picture +
            ") IN ('integer', 'real') THEN " + picture + " END FROM " + table() + " WHERE " + key +
            " = ?1",
        "SELECT COUNT(*) FROM " + table(),
    };
}

std::string insertSql(const std::vector<Field>& fields) {
    // SQLite accepts no empty column list, so a record with no given fields needs this form.
    if (fields.empty())
        return "INSERT INTO " + table() + " DEFAULT VALUES";
    std::string places;
    for (std::size_t i = 0; i < fields.size(); ++i)
        places += i == 0 ? "?" : ", ?";
    return "INSERT INTO " + table() + " (" + namesOf(fields, "") + ") VALUES (" + places + ")";
}

// At least one field must be given, since SET needs a column. The key's parameter comes last.
std::string updateSql(const std::vector<Field>& fields) {
    return "UPDATE " + table() + " SET " + namesOf(fields, " = ?") + " WHERE " + nameOf(kID) +
           " = ?";
}

std::string tableKindSql() {
    // The schema test keeps out a table of the same name in a temporary or attached database. The
    // caller reads both columns by position.
    return "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = '" + table() +
           "' COLLATE NOCASE";
}

std::string tableColumnsSql() {
    return "SELECT name, type, pk FROM pragma_table_info('" + table() + "')";
}

} // namespace kordemon::task
