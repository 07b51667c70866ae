#include "sheets/OldTable.h"

#include "paradox/FormatError.h"
#include "store/Database.h"
#include "store/Folder.h"

#include <sqlite3.h>

namespace kordemon::sheets {

namespace {

namespace fs = std::filesystem;

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The blob file has the table's name with the extension .MB, in any letter case (the old
// program ran on a file system that ignores case). Whatever the name leads to: the reader refuses
// anything but a regular file and says what it is. The table's header is read first, so that a
// file that is no Paradox table says so, not that a blob file is missing beside it.
fs::path blobFile(const paradox::ByteSource& source, const fs::path& table) {
    paradox::readTableHeader(source);
    const std::string wanted = lowerAscii(table.stem().string() + ".mb");
    const fs::path folder = table.parent_path();
    for (const std::string& name : namesInFolder(folder.string()))
        if (lowerAscii(name) == wanted)
            return folder / name;
    throw paradox::FormatError(paradox::texts::blobFileMissing + table.stem().string() + ".MB");
}

int bindOptionalInt(sqlite3_stmt* statement, int column, const std::optional<std::int32_t>& v) {
    return v ? sqlite3_bind_int(statement, column, *v) : sqlite3_bind_null(statement, column);
}

// A value beyond SQLite's length limit fails here with SQLite's own "too big" error.
int bindOptionalBytes(sqlite3_stmt* statement, int column, const std::optional<std::string>& v,
                      bool asText) {
    if (!v)
        return sqlite3_bind_null(statement, column);
    if (asText)
        return sqlite3_bind_text64(statement, column, v->data(), v->size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    return sqlite3_bind_blob64(statement, column, v->data(), v->size(), SQLITE_STATIC);
}

} // namespace

OldTable::OldTable(const fs::path& table)
    : m_table(table)
    , m_blobs(blobFile(m_table, table))
    , m_reader(m_table, &m_blobs) {}

Encoding chooseEncoding(const std::optional<CodePage>& chosen, std::uint16_t driverCodePage) {
    if (chosen)
        return {*chosen, EncodingSource::Chosen};
    if (driverCodePage == 866)
        return {CodePage::Cp866, EncodingSource::Driver};
    if (driverCodePage == 1251)
        return {CodePage::Windows1251, EncodingSource::Driver};
    return {CodePage::Windows1251, EncodingSource::Default};
}

void bindOldTask(Database& database, sqlite3_stmt* statement, const paradox::OldTask& task,
                 const std::optional<std::string>& text) {
    database.check(bindOptionalBytes(statement, 2, text, true));
    database.check(bindOptionalInt(statement, 3, task.level));
    database.check(bindOptionalInt(statement, 4, task.subjectCode));
    database.check(bindOptionalBytes(statement, 5, task.picture, false));
}

} // namespace kordemon::sheets
