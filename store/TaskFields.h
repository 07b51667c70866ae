#pragma once

#include <array>
#include <optional>
#include <string_view>

// The task table as the table component sees it: its name and its five fields, in the order the
// component indexes them. Every statement text, column number and field check is built from here.
namespace kordemon {

enum class FieldKind { AutoInc, Memo, SmallInt, Graphic };

namespace task {

inline constexpr const char* kTable = "Kvex";

enum Field : int { kID, kKvex, kLevel, kDec, kPr, kFieldCount };

struct FieldRow {
    Field field;
    const char* name;
    FieldKind kind;
    const char* expected; // the kind's name in the type-mismatch error
    bool integerFamily;
    bool readWithRecord; // false: read only when asked for, so a move never reads a picture
    bool filterable;     // the filter may ask for "name=n"
};

inline constexpr std::array<FieldRow, kFieldCount> kFields{{
    {kID, "ID", FieldKind::AutoInc, "AutoInc", true, true, false},
    {kKvex, "Kvex", FieldKind::Memo, "Memo", false, true, false},
    {kLevel, "Level", FieldKind::SmallInt, "SmallInt", true, true, true},
    {kDec, "Dec", FieldKind::Graphic, "Graphic", false, false, false},
    {kPr, "Pr", FieldKind::SmallInt, "SmallInt", true, true, true},
}};

constexpr bool fieldsInIndexOrder() {
    for (int i = 0; i < kFieldCount; ++i)
        if (kFields[i].field != i)
            return false;
    return true;
}
static_assert(fieldsInIndexOrder(), "each field's row stands at its index");
static_assert(kFields[kID].readWithRecord, "the row key comes first in every record read");

// The field a stored column binds to; names compare without regard to case, as the engine's do.
std::optional<Field> fieldNamed(std::string_view name);

// Whether a column declared with this type can hold the field's values.
bool declaredTypeFits(Field field, std::string_view declaredType);

// Whether a key column declared with this type is the engine's row ID itself.
bool isRowIdType(std::string_view declaredType);

} // namespace task

} // namespace kordemon
