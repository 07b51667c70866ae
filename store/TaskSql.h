#pragma once

#include "store/TaskFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The statement texts the table component runs and the filter it understands, built from the
// field table and nothing else: no engine handle, no state.
namespace kordemon::task {

// The records shown are those whose field equals the value.
struct Condition {
    Field field;
    std::int64_t value;
};

enum class FilterVerdict { Blank, Accepted, Refused };

struct ParsedFilter {
    FilterVerdict verdict;
    Condition condition; // meaningful only when accepted
};

// Only "Level=n" and "Pr=n" are understood; the field comes from the field table and the value is
// bound as a parameter, so no filter text ever reaches the SQL.
ParsedFilter parseFilter(std::string_view text);

// The fields a record read returns, in column order; the row key is column 0.
const std::vector<Field>& recordColumns();

// The statements of the cursor. A move takes the key it moves from as ?1 and the condition's
// value as ?2; a read by key takes the key as ?1.
struct CursorSql {
    std::string first, last, after, before, byId, picture, count;
};
CursorSql cursorSql(const std::optional<Condition>& condition);

// Stores the given fields of a new record, one ? each in their order.
std::string insertSql(const std::vector<Field>& fields);
// Stores the given fields of a record, one ? each in their order, then its key.
std::string updateSql(const std::vector<Field>& fields);

// The kind of the table (type, and whether it is WITHOUT ROWID) and its declared columns.
std::string tableKindSql();
std::string tableColumnsSql();

} // namespace kordemon::task
