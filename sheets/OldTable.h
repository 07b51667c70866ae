#pragma once

#include "paradox/ByteSource.h"
#include "paradox/TaskTable.h"
#include "store/TextCodec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3_stmt;

namespace kordemon {
class Database;
}

// The old program's task table as kvexdb's import and the merge read it: the Paradox table with
// its blob file beside it, and the code page its texts are decoded from.
namespace kordemon::sheets {

// The table and its blob file, both opened for reading only.
class OldTable {
public:
    // Throws paradox::FormatError for a table that cannot be read or has no blob file beside it.
    explicit OldTable(const std::filesystem::path& table);
    OldTable(const OldTable&) = delete;
    OldTable& operator=(const OldTable&) = delete;

    const paradox::TaskTableReader& reader() const { return m_reader; }

private:
    paradox::FileSource m_table;
    paradox::FileSource m_blobs;
    paradox::TaskTableReader m_reader;
};

// Where the code page of the old texts came from.
enum class EncodingSource { Chosen, Driver, Default };

struct Encoding {
    CodePage codePage;
    EncodingSource source;
};

// The code page the teacher chose, else the one of the table's language driver, else
// Windows-1251, in which the old program's texts were exchanged.
Encoding chooseEncoding(const std::optional<CodePage>& chosen, std::uint16_t driverCodePage);

// Binds the old task's wording (already decoded), level, code and picture to parameters ?2 to
// ?5 of the statement, as the task table keeps them.
void bindOldTask(Database& database, sqlite3_stmt* statement, const paradox::OldTask& task,
                 const std::optional<std::string>& text);

} // namespace kordemon::sheets
