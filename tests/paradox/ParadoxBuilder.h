/*
 * Builds a Paradox table and its blob file in memory from OldRecord values, in the shape a
 * ParadoxLayout asks for. buildParadoxTable() works out the block sizes, encodes the records in
 * chain order and fills in the table header last. While a record is encoded, putBlob() hands each
 * value longer than its leader to the one BlobFile, which returns the pointer stored in the
 * record. The order of encoding therefore decides where blobs lie, and the blob file may be
 * finished only after the last record, stale ones included. ParadoxFiles carries both results and
 * can write them to disk.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Writes Paradox task tables byte by byte from the published description of the format, for the
// layouts that other writers cannot produce: padded blob files, leaders of any size, free blocks
// holding stale records, deleted shared entries, chains out of physical order, old headers.
namespace kordemon::testing {

// An absent member is written as zero bytes, the null of the format. An empty text or picture is
// written the same way, so the two cannot be told apart in the table.
struct OldRecord {
    std::optional<std::int32_t> id;
    std::optional<std::string> text;
    std::optional<std::int32_t> level;
    std::optional<std::int32_t> subjectCode;
    std::optional<std::string> picture;
};

struct ParadoxField {
    std::string name;
    std::uint8_t type;
    // Bytes the field takes in a record. For Kvex and Dec this is the leader plus 10, so it must
    // be at least 10.
    std::uint8_t size;
};

struct ParadoxLayout {
    std::uint8_t versionId = 12; // 3, 4: Paradox 3.x; 5 to 9: 4.x; 10, 11: 5; 12: 7
    std::uint16_t codePage = 1251;
    std::uint8_t blockSizeCode = 2; // KiB
    std::uint8_t textLeader = 1;
    std::uint8_t pictureLeader = 0;
    std::vector<ParadoxField> fields; // empty: ID, Kvex, Level, Dec, Pr with the leaders above
    // A value other than 0 is used as given, so 6 bytes of block header plus that many records
    // must fit in the block. With 0, the default 29-byte record fits 70 times in 2 KiB: (2048 - 6)
    // / 29.
    std::size_t recordsPerBlock = 0;  // 0: as many as fit
    bool chainReversed = false;       // the chain visits the blocks from the last one back
    std::size_t freeBlocks = 0;       // off the chain, each full of stale records
    // Puts a deleted entry, with one unit of leftover bytes, before every blob stored in a shared
    // block.
    bool deletedSharedEntries = false;
    bool padBlobFile = true; // the old engine's blob files are whole 4 KiB chunks
    // Changes only a value in the header; the blocks are still written in plain form.
    bool encrypted = false;
    // Takes effect only from versionId 5 on, as the older header has no place for it.
    bool extendedEncryption = false;
    bool rebuildNeeded = false;
    std::optional<std::uint32_t> declaredRecords; // the header's count, when it should lie
    std::uint32_t lastAutoInc = 0;
};

struct ParadoxFiles {
    std::string table;
    std::string blobs;

    // The blob file lies beside the table and takes its name with the extension .MB, unless
    // blobName gives another.
    void write(const std::filesystem::path& tablePath, const std::string& blobName = {}) const {
        std::ofstream(tablePath, std::ios::binary) << table;
        std::filesystem::path blobPath = tablePath;
        blobPath.replace_extension(".MB");
        if (!blobName.empty())
            blobPath = tablePath.parent_path() / blobName;
        std::ofstream(blobPath, std::ios::binary) << blobs;
    }
};

namespace paradox_builder {

// Writes the low byte first: 2048 in two bytes becomes 00 08. The bytes must already exist, and
// width may be at most 4; higher bits that do not fit are dropped.
inline void putLe(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Integers are stored high byte first with the sign bit flipped, so that plain byte order is also
// numeric order. In two bytes, 1 becomes 80 01 and -2 becomes 7F FE. Null leaves the zeros in
// place, which is also what -32768 would give, so the smallest usable short is -32767.
inline void putInteger(std::string& record, std::size_t at, std::uint8_t size,
                       const std::optional<std::int32_t>& value) {
    if (!value)
        return;
    const std::uint32_t raw =
        static_cast<std::uint32_t>(*value) ^ (size == 2 ? 0x8000u : 0x80000000u);
    for (int i = 0; i < size; ++i)
        record[at + i] = static_cast<char>(raw >> (8 * (size - 1 - i)));
}

// Grows the blob file by whole 4 KiB chunks: a header chunk, then blocks of one large blob or of
// many small ones. One shared block stays open for small blobs even while single blocks are added
// after it, so blobs need not lie in the order they were added.
class BlobFile {
public:
    explicit BlobFile(bool deletedEntries)
        : m_bytes(4096, '\0')
        , m_deletedEntries(deletedEntries) {
        m_bytes[0] = 0;
        putLe(m_bytes, 1, 1, 2);
        putLe(m_bytes, 3, 1, 2);
    }

    // Returns the record's pointer value (block offset | index).
    std::uint32_t add(const std::string& data) {
        // The longest shared value, 2047 bytes, takes 128 units of 16 bytes and so fits in the
        // 3760 bytes of data space of a new shared block.
        return data.size() >= 2048 ? addSingle(data) : addShared(data);
    }

    std::string finish(bool pad) {
        if (pad)
            m_bytes.resize((m_bytes.size() + 4095) / 4096 * 4096, '\0');
        else // an unpadded file still holds its last shared block whole
            m_bytes.resize(std::max(m_bytes.size(), m_sharedAt ? m_sharedAt + 4096 : 0), '\0');
        return m_bytes;
    }

private:
    // The block header takes 9 bytes, so 4087 bytes of data still fit in one chunk and 4088 need
    // two. The block starts on a 4 KiB boundary, which leaves the low byte of the pointer free for
    // 0xFF, the mark of a blob that has the block to itself.
    std::uint32_t addSingle(const std::string& data) {
        const std::size_t at = (m_bytes.size() + 4095) / 4096 * 4096;
        const std::size_t chunks = (9 + data.size() + 4095) / 4096;
        m_bytes.resize(at + chunks * 4096, '\0');
        m_bytes[at] = 2;
        putLe(m_bytes, at + 1, static_cast<std::uint32_t>(chunks), 2);
        putLe(m_bytes, at + 3, static_cast<std::uint32_t>(data.size()), 4);
        putLe(m_bytes, at + 7, 1, 2);
        std::copy(data.begin(), data.end(), m_bytes.begin() + at + 9);
        return static_cast<std::uint32_t>(at) | 0xFF;
    }

    // Data is laid out upwards in units of 16 bytes while entry indexes are given out downwards
    // from 63. A value of 40 bytes takes 3 units, with 8 bytes used in the last. The value must
    // not be empty, which putBlob ensures.
    std::uint32_t addShared(const std::string& data) {
        const std::size_t units = (data.size() + 15) / 16;
        const std::size_t deleted = m_deletedEntries ? 1 : 0;
        // A new block is needed when none is open, when no index is left for the entry and its
        // deleted companion, or when the data would run past 4096 bytes.
        if (m_sharedAt == 0 || m_nextIndex < int(deleted) ||
            m_nextData + (units + deleted) * 16 > 4096)
            startShared();
        if (m_deletedEntries) { // a deleted entry whose stale bytes were left in place
            // A start of 0 marks the entry as deleted, since real data never starts at the block's
            // own header. Its unit stays used up, so the next blob starts 16 bytes later.
            writeEntry(m_nextIndex--, 0, 1, 0);
            std::fill_n(m_bytes.begin() + m_sharedAt + m_nextData, 16, 'x');
            m_nextData += 16;
        }
        const int index = m_nextIndex--;
        writeEntry(index, m_nextData / 16, units, data.size() - (units - 1) * 16);
        std::copy(data.begin(), data.end(), m_bytes.begin() + m_sharedAt + m_nextData);
        m_nextData += units * 16;
        // The block offset is a multiple of 4096 and the index at most 63, so they share no bits:
        // the first entry of a block at 4096 gives 0x103F.
        return static_cast<std::uint32_t>(m_sharedAt) | static_cast<std::uint32_t>(index);
    }

    void startShared() {
        m_sharedAt = (m_bytes.size() + 4095) / 4096 * 4096;
        m_bytes.resize(m_sharedAt + 4096, '\0');
        m_bytes[m_sharedAt] = 3;
        putLe(m_bytes, m_sharedAt + 1, 1, 2);
        // The 64 entries of 5 bytes after the 12-byte block header end at 332; data begins at
        // 0x150, or 336, the next multiple of 16.
        m_nextIndex = 63;
        m_nextData = 0x150;
    }

    // The start is counted in units from the beginning of the block, so the first data at 0x150 is
    // stored as 21. Both it and the unit count must fit in one byte.
    void writeEntry(int index, std::size_t start, std::size_t units, std::size_t inLast) {
        const std::size_t at = m_sharedAt + 12 + 5 * std::size_t(index);
        m_bytes[at] = static_cast<char>(start);
        m_bytes[at + 1] = static_cast<char>(units);
        putLe(m_bytes, at + 2, 1, 2);
        m_bytes[at + 4] = static_cast<char>(inLast);
    }

    std::string m_bytes;
    bool m_deletedEntries;
    // Offset of the open shared block; 0 means none, as offset 0 belongs to the file header.
    std::size_t m_sharedAt = 0;
    int m_nextIndex = 0;
    // Offset inside the shared block, kept a multiple of 16 because entries can only name whole
    // units.
    std::size_t m_nextData = 0;
};

// Fields given explicitly win, and the two leaders in the layout are then ignored.
inline std::vector<ParadoxField> taskFields(const ParadoxLayout& layout) {
    if (!layout.fields.empty())
        return layout.fields;
    return {{"ID", 0x16, 4},
            {"Kvex", 0x0C, static_cast<std::uint8_t>(layout.textLeader + 10)},
            {"Level", 0x03, 2},
            {"Dec", 0x10, static_cast<std::uint8_t>(layout.pictureLeader + 10)},
            {"Pr", 0x03, 2}};
}

// The field holds the leader, then a 4-byte pointer, a 4-byte length and a 2-byte number. A value
// no longer than the leader gets pointer 0 and no blob. A longer one is stored whole in the blob
// file, leader part included: with a leader of 1, a 40-byte memo puts one byte in the record and
// all 40 in the blob.
inline void putBlob(std::string& record, std::size_t at, std::size_t leader,
                    const std::optional<std::string>& value, BlobFile& blobs) {
    if (!value || value->empty())
        return;
    std::copy_n(value->begin(), std::min(leader, value->size()), record.begin() + at);
    const std::uint32_t pointer = value->size() <= leader ? 0 : blobs.add(*value);
    putLe(record, at + leader, pointer, 4);
    putLe(record, at + leader + 4, static_cast<std::uint32_t>(value->size()), 4);
    putLe(record, at + leader + 8, 1, 2);
}

} // namespace paradox_builder

inline ParadoxFiles buildParadoxTable(const std::vector<OldRecord>& records,
                                      const ParadoxLayout& layout = {}) {
    using namespace paradox_builder;
    const std::vector<ParadoxField> fields = taskFields(layout);
    std::size_t recordSize = 0;
    for (const ParadoxField& field : fields)
        recordSize += field.size;
    const std::size_t blockSize = layout.blockSizeCode * 1024u;
    const std::size_t perBlock =
        layout.recordsPerBlock ? layout.recordsPerBlock : (blockSize - 6) / recordSize;
    // A table without records still gets one block, so that the chain has a first and a last
    // entry.
    const std::size_t dataBlocks =
        std::max<std::size_t>(1, (records.size() + perBlock - 1) / perBlock);
    const std::size_t headerSize = 2048;

    BlobFile blobs(layout.deletedSharedEntries);
    // Encoding also adds blobs to the blob file, so each call counts even if its record is never
    // reached by the chain. Field names match in any letter case, and a field with another name
    // stays zero but keeps its space.
    const auto encode = [&](const OldRecord& task) {
        std::string record(recordSize, '\0');
        std::size_t at = 0;
        for (const ParadoxField& field : fields) {
            std::string name = field.name;
            std::ranges::transform(name, name.begin(),
                                   [](char c) { return char(std::tolower(c)); });
            if (name == "id")
                putInteger(record, at, field.size, task.id);
            else if (name == "level")
                putInteger(record, at, field.size, task.level);
            else if (name == "pr")
                putInteger(record, at, field.size, task.subjectCode);
            else if (name == "kvex")
                putBlob(record, at, field.size - 10u, task.text, blobs);
            else if (name == "dec")
                putBlob(record, at, field.size - 10u, task.picture, blobs);
            at += field.size;
        }
        return record;
    };

    const std::size_t totalBlocks = dataBlocks + layout.freeBlocks;
    std::string table(headerSize + totalBlocks * blockSize, '\0');
    // Chain position i lives in physical block chain[i].
    std::vector<std::size_t> chain(dataBlocks);
    // Block numbers start at 1 because 0 ends the chain. Four blocks in reverse give 4, 3, 2, 1.
    for (std::size_t i = 0; i < dataBlocks; ++i)
        chain[i] = layout.chainReversed ? dataBlocks - i : i + 1;
    for (std::size_t i = 0; i < dataBlocks; ++i) {
        const std::size_t at = headerSize + (chain[i] - 1) * blockSize;
        const std::size_t first = i * perBlock;
        const std::size_t count =
            std::min(perBlock, records.size() - std::min(first, records.size()));
        // Each block begins with the next block, the previous block and the offset of its last
        // record, two bytes each.
        putLe(table, at, i + 1 < dataBlocks ? chain[i + 1] : 0, 2);
        putLe(table, at + 2, i > 0 ? chain[i - 1] : 0, 2);
        // Four records of 29 bytes give 87. An empty block gives -29, stored as 0xFFE3, which
        // tells it apart from a block with one record, whose offset is 0.
        putLe(table, at + 4, static_cast<std::uint32_t>((count - 1) * recordSize), 2);
        for (std::size_t r = 0; r < count; ++r) {
            const std::string record = encode(records[first + r]);
            std::copy(record.begin(), record.end(), table.begin() + at + 6 + r * recordSize);
        }
    }
    // Free blocks follow the data blocks and link only to one another, so a reader that keeps to
    // the chain never meets their stale record.
    for (std::size_t f = 0; f < layout.freeBlocks; ++f) {
        const std::size_t number = dataBlocks + f + 1;
        const std::size_t at = headerSize + (number - 1) * blockSize;
        putLe(table, at, f + 1 < layout.freeBlocks ? number + 1 : 0, 2);
        putLe(table, at + 4, 0, 2); // one stale record, as the block held before it was freed
        OldRecord stale{-7, std::string("stale"), 9, 9, std::nullopt};
        const std::string record = encode(stale);
        std::copy(record.begin(), record.end(), table.begin() + at + 6);
    }

    putLe(table, 0x00, static_cast<std::uint32_t>(recordSize), 2);
    putLe(table, 0x02, static_cast<std::uint32_t>(headerSize), 2);
    table[0x04] = 0;
    table[0x05] = static_cast<char>(layout.blockSizeCode);
    putLe(table, 0x06, layout.declaredRecords.value_or(static_cast<std::uint32_t>(records.size())),
          4);
    putLe(table, 0x0A, static_cast<std::uint32_t>(totalBlocks), 2);
    putLe(table, 0x0C, static_cast<std::uint32_t>(totalBlocks), 2);
    // These are the ends of the chain, not of the file: with four blocks reversed, the first is 4
    // and the last is 1.
    putLe(table, 0x0E, static_cast<std::uint32_t>(chain.front()), 2);
    putLe(table, 0x10, static_cast<std::uint32_t>(chain.back()), 2);
    putLe(table, 0x21, static_cast<std::uint32_t>(fields.size()), 2);
    putLe(table, 0x23, 1, 2);
    const bool extended = layout.versionId >= 5;
    if (layout.encrypted)
        putLe(table, 0x25, 0x12345678, 4);
    else if (extended)
        putLe(table, 0x25, 0xFF00FF00, 4);
    table[0x39] = static_cast<char>(layout.versionId);
    putLe(table, 0x49, layout.lastAutoInc, 4);
    // The first free block comes right after the data blocks; 0 says there is none.
    putLe(table, 0x4D, layout.freeBlocks ? static_cast<std::uint32_t>(dataBlocks + 1) : 0, 2);
    table[0x4F] = layout.rebuildNeeded ? 1 : 0;
    if (extended) {
        putLe(table, 0x58, 0x0100u | layout.versionId, 2);
        putLe(table, 0x5A, 0x0100u | layout.versionId, 2);
        if (layout.extendedEncryption)
            putLe(table, 0x5C, 0x0badf00d, 4);
        putLe(table, 0x6A, layout.codePage, 2);
    }
    // Headers from version 5 on have an extra part, so the field list starts 32 bytes later.
    std::size_t at = extended ? 0x78 : 0x58;
    for (const ParadoxField& field : fields) {
        table[at++] = static_cast<char>(field.type);
        table[at++] = static_cast<char>(field.size);
    }
    // Skips one 4-byte slot and one more for each field, 24 bytes for five fields, all left zero.
    at += 4 + 4 * fields.size();
    const std::string tableName = "Kvex";
    std::copy(tableName.begin(), tableName.end(), table.begin() + at);
    // The table name has a fixed width that depends on the version, and the field names start
    // right after it.
    at += layout.versionId >= 12 ? 261 : 79;
    for (const ParadoxField& field : fields) {
        std::copy(field.name.begin(), field.name.end(), table.begin() + at);
        // The table was filled with zeros, so skipping one byte leaves each name terminated.
        at += field.name.size() + 1;
    }
    return {table, blobs.finish(layout.padBlobFile)};
}

} // namespace kordemon::testing
