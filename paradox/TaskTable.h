#pragma once

#include "paradox/ByteSource.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Reads the old program's task table: a Paradox table (versions 3 to 7) with the fields ID,
// Kvex, Level, Pr and Dec, and the blob file that holds its memos and pictures.
namespace kordemon::paradox {

struct Field {
    std::string name;
    std::uint8_t type = 0;
    std::uint8_t size = 0;
    std::uint32_t offset = 0; // within the record
};

struct TableHeader {
    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t declaredRecords = 0;
    std::uint16_t firstBlock = 0;
    std::uint8_t versionId = 0;    // 3 (Paradox 3.0) to 12 (Paradox 7)
    std::uint16_t codePage = 0;    // the language driver's code page; 0 when the header has none
    std::uint32_t lastAutoInc = 0; // the last ID the old engine gave out
    bool rebuildNeeded = false;    // the engine left the table without closing it properly
    std::vector<Field> fields;
};

// One record; an empty optional is a null field. Text and picture are the stored bytes.
struct OldTask {
    std::optional<std::int32_t> id;
    std::optional<std::string> text;
    std::optional<std::int32_t> level;
    std::optional<std::int32_t> subjectCode;
    std::optional<std::string> picture;
};

// Throws FormatError for anything but a readable, unencrypted data table.
TableHeader readTableHeader(const ByteSource& table);

class TaskTableReader {
public:
    // blobs may be null for a table whose records keep every blob in the record itself;
    // a record that points into the blob file then fails. Throws FormatError.
    TaskTableReader(const ByteSource& table, const ByteSource* blobs);

    const TableHeader& header() const { return m_header; }

    // Visits the records in the order of the data block chain (blocks off the chain are free and
    // their stale records are skipped); returns how many were visited. A text or picture declaring
    // more than longestValue bytes fails before any memory is taken for it. Throws FormatError.
    std::uint64_t forEachTask(const std::function<void(const OldTask&)>& visit,
                              std::uint64_t longestValue = UINT64_MAX) const;

private:
    struct TaskFields {
        const Field* id;
        const Field* text;
        const Field* level;
        const Field* subjectCode;
        const Field* picture;
    };

    OldTask decodeRecord(const char* record, std::uint64_t longestValue) const;
    std::optional<std::string> readBlob(const char* record, const Field& field,
                                        const std::optional<std::int32_t>& id,
                                        std::uint64_t longestValue) const;

    const ByteSource& m_table;
    const ByteSource* m_blobs;
    TableHeader m_header;
    TaskFields m_fields{};
};

} // namespace kordemon::paradox
