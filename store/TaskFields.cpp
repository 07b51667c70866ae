/*
 * Matches column names and declared types against the field table, comparing both in upper case.
 */
#include "store/TaskFields.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace kordemon::task {

namespace {

std::string upper(std::string_view text) {
    std::string result(text);
    // The lambda takes unsigned char because std::toupper is undefined for the negative values a
    // plain char may hold for a non-ASCII byte.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

} // namespace

std::optional<Field> fieldNamed(std::string_view name) {
    const std::string wanted = upper(name);
    for (const FieldRow& row : kFields)
        if (upper(row.name) == wanted)
            return row.field;
    return std::nullopt;
}

// A word anywhere in the type is enough: "bigint(20)" becomes "BIGINT(20)", which contains INT and
// so fits an integer field. An empty declared type fits neither family.
bool declaredTypeFits(Field field, std::string_view declaredType) {
    const std::string type = upper(declaredType);
    if (kFields[field].integerFamily)
        return containsAny(type, {"INT", "AUTOINC", "WORD"});
    return containsAny(type, {"TEXT", "CLOB", "MEMO", "BLOB", "GRAPHIC"});
}

bool isRowIdType(std::string_view declaredType) {
    return upper(declaredType) == "INTEGER";
}

} // namespace kordemon::task
