/*
 * Converts a field's stored value to and from the integer, text or bytes a caller asks for. Memo
 * and Graphic fields are read from the value's bytes, other kinds from its integer. The field
 * holds no value itself: reads go through the table's value and writes through its writeValue.
 */
#include "store/Table.h"

#include "store/Error.h"
#include "store/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

// A field's value as the views read and write it: integers, text and bytes.
namespace kordemon {

TField::TField(TTable& table, task::Field field)
    : m_table(table)
    , m_fieldName(task::kFields[field].name)
    , m_kind(task::kFields[field].kind)
    , m_index(field) {}

bool TField::IsNull() const {
    return m_table.value(m_index).null;
}

int TField::AsInteger() const {
    const auto& value = m_table.value(m_index);
    if (value.null)
        return 0;
    if (m_kind == FieldKind::Memo || m_kind == FieldKind::Graphic) {
        int result = 0;
        // Takes the leading number only: "12 apples" gives 12, while "abc" or a number too large
        // for int leaves 0.
        std::from_chars(value.bytes.data(), value.bytes.data() + value.bytes.size(), result);
        return result;
    }
    // A stored integer may be wider than int: 3000000000 is returned as 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(value.integer, INT32_MIN, INT32_MAX));
}

void TField::setAsInteger(int value) {
    if (m_kind == FieldKind::Memo || m_kind == FieldKind::Graphic) {
        setAsString(std::to_string(value));
        return;
    }
    m_table.writeValue(m_index, {false, value, {}});
}

std::string TField::AsString() const {
    const auto& value = m_table.value(m_index);
    if (value.null)
        return {};
    if (m_kind == FieldKind::Memo)
        return storedTextToUtf8(value.bytes);
    if (m_kind == FieldKind::Graphic)
        return value.bytes;
    return std::to_string(value.integer);
}

std::string_view TField::AsBytes() const {
    const auto& value = m_table.value(m_index);
    return value.null ? std::string_view() : std::string_view(value.bytes);
}

void TField::setAsString(std::string_view text) {
    if (m_kind == FieldKind::Memo || m_kind == FieldKind::Graphic) {
        // Empty text is written as null, as it is for integer fields below.
        m_table.writeValue(m_index, {text.empty(), 0, std::string(text)});
        return;
    }
    if (text.empty()) {
        m_table.writeValue(m_index, {true, 0, {}});
        return;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12a" stops at the a and is refused, as is 2147483648, out
    // of range.
    if (error != std::errc() || end != text.data() + text.size())
        throw Error("'" + std::string(text) + "' is not a valid integer value");
    m_table.writeValue(m_index, {false, value, {}});
}

} // namespace kordemon
