/*
 * Decodes a Paradox table of tasks: its header, its chain of data blocks, and the texts and
 * pictures kept in a separate blob file. The header is read and checked first, and the later
 * arithmetic on blocks and records leans on those checks. The reader's constructor then looks up
 * the needed fields once, and forEachTask follows the chain, decoding record by record. Offsets
 * and lengths found in the data are compared with the real sizes before use, and a mismatch ends
 * the reading with a FormatError.
 */
#include "paradox/TaskTable.h"

#include "paradox/FormatError.h"
#include "pictures/LittleEndian.h"
#include "store/Texts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kordemon::paradox {

namespace {

// Header offsets (little-endian control structures).
constexpr std::size_t recordSizeAt = 0x00;
constexpr std::size_t headerSizeAt = 0x02;
constexpr std::size_t fileTypeAt = 0x04;
constexpr std::size_t blockSizeCodeAt = 0x05;
constexpr std::size_t recordCountAt = 0x06;
constexpr std::size_t firstBlockAt = 0x0E;
constexpr std::size_t fieldCountAt = 0x21;
constexpr std::size_t encryptionAt = 0x25;
constexpr std::uint32_t encryptionMovedMark = 0xFF00FF00;
constexpr std::size_t versionAt = 0x39;
constexpr std::size_t autoIncAt = 0x49;
constexpr std::size_t indexUpdateRequiredAt = 0x4F;
constexpr std::size_t baseHeaderEnd = 0x58;
// Paradox 4 and later add a data header behind the base one.
constexpr std::size_t extendedEncryptionAt = 0x5C;
constexpr std::size_t codePageAt = 0x6A;
constexpr std::size_t extendedHeaderEnd = 0x78;

constexpr std::uint8_t keyedTable = 0;
constexpr std::uint8_t unkeyedTable = 2;
constexpr std::uint8_t firstVersion = 3;  // Paradox 3.0
constexpr std::uint8_t firstVersion4 = 5; // Paradox 4: the extended header
constexpr std::uint8_t version7 = 12;     // Paradox 7: long table names
constexpr std::uint8_t lastVersion = version7;
constexpr std::uint32_t maxBlockSizeCode = 32; // 32 KiB blocks
constexpr std::size_t tableNameLength = 79;
constexpr std::size_t tableNameLength7 = 261;
// Bytes 0-1 hold the number of the next block and bytes 4-5 the offset of the last record, counted
// from the end of this header.
constexpr std::size_t dataBlockHeader = 6;

constexpr std::uint8_t typeShort = 0x03;
constexpr std::uint8_t typeLong = 0x04;
constexpr std::uint8_t typeAutoInc = 0x16;
constexpr std::uint8_t firstBlobType = 0x0C; // memo, binary, formatted memo, OLE, graphic
constexpr std::uint8_t lastBlobType = 0x10;
// Four bytes of position and index, four of length, and two that are not read here.
constexpr std::size_t blobPointerSize = 10;

// The blob file.
constexpr std::uint64_t blobChunk = 4096;
constexpr std::uint8_t blobHeaderBlock = 0;
constexpr std::uint8_t singleBlobBlock = 2;
constexpr std::uint8_t sharedBlobBlock = 3;
constexpr std::uint8_t singleBlobMark = 0xFF;
constexpr std::size_t singleBlobHeader = 9;
constexpr std::size_t sharedHeader = 12;
// Byte 0 is the start and byte 1 the length, both in units of 16 bytes; byte 4 is the number of
// bytes used in the last unit.
constexpr std::size_t sharedEntrySize = 5;
constexpr std::size_t sharedEntries = 64;
constexpr std::size_t sharedUnit = 16;

std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(readLe({p, 2}, 0, 2));
}

std::uint32_t le32(const char* p) {
    return readLe({p, 4}, 0, 4);
}

// Big-endian, unlike the control structures. More than four bytes would push the first ones out of
// the result; integer fields are checked to be two or four long.
std::uint32_t be(const char* p, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(p[i]);
    return value;
}

bool isInteger(std::uint8_t type) {
    return type == typeShort || type == typeLong || type == typeAutoInc;
}

bool isBlob(std::uint8_t type) {
    return type >= firstBlobType && type <= lastBlobType;
}

// Subtracts instead of adding, because a sum could wrap round: offset 10 with length 2^64 - 5
// would add up to 5 and seem to fit.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// The range must be checked beforehand: the length decides how much memory is taken, and the
// source does not have to check it.
std::string readRange(const ByteSource& source, std::uint64_t offset, std::uint64_t length) {
    std::string bytes(length, '\0');
    source.read(offset, bytes);
    return bytes;
}

// Folds only the ASCII letters, whatever the locale, so "ID" matches "id"; other bytes must be
// equal.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The field array, the table name and the NUL-terminated field names, all inside the header.
std::vector<Field> readFields(const std::string& head, std::size_t fieldsAt, std::size_t count,
                              std::uint8_t version) {
    // Only the type and size pairs and the names are used; what lies between is skipped. With 5
    // fields in version 12 the names start at 120 + 10 + 4 + 20 + 261 = 415. The check below also
    // covers the pairs, which lie before that point.
    const std::size_t namesAt = fieldsAt + 2 * count + 4 + 4 * count +
                                (version >= version7 ? tableNameLength7 : tableNameLength);
    if (namesAt > head.size())
        throw FormatError(texts::damagedFieldList);
    std::vector<Field> fields(count);
    std::size_t nameAt = namesAt;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Field& field = fields[i];
        field.type = static_cast<std::uint8_t>(head[fieldsAt + 2 * i]);
        field.size = static_cast<std::uint8_t>(head[fieldsAt + 2 * i + 1]);
        // Fields lie in the record without gaps, so each starts at the sum of the sizes before it.
        field.offset = offset;
        offset += field.size;
        const std::size_t end = head.find('\0', nameAt);
        if (end == std::string::npos)
            throw FormatError(texts::damagedFieldList);
        field.name = head.substr(nameAt, end - nameAt);
        nameAt = end + 1;
    }
    return fields;
}

} // namespace

// Reads in two steps: the fixed part gives the header's full size, and only when that has been
// checked against the file is the whole header read.
TableHeader readTableHeader(const ByteSource& table) {
    if (table.size() < baseHeaderEnd)
        throw FormatError(texts::notParadoxTable);
    std::string head = readRange(table, 0, baseHeaderEnd);
    TableHeader header;
    header.recordSize = le16(&head[recordSizeAt]);
    header.headerSize = le16(&head[headerSizeAt]);
    header.versionId = static_cast<std::uint8_t>(head[versionAt]);
    const auto fileType = static_cast<std::uint8_t>(head[fileTypeAt]);
    const auto blockSizeCode = static_cast<std::uint8_t>(head[blockSizeCodeAt]);
    if ((fileType != keyedTable && fileType != unkeyedTable) || blockSizeCode == 0 ||
        blockSizeCode > maxBlockSizeCode || header.headerSize < baseHeaderEnd)
        throw FormatError(texts::notParadoxTable);
    if (header.versionId < firstVersion || header.versionId > lastVersion)
        throw FormatError(texts::unknownVersion);
    if (header.headerSize > table.size())
        throw FormatError(texts::truncated);
    head = readRange(table, 0, header.headerSize);

    const bool extended = header.versionId >= firstVersion4;
    const std::size_t fieldsAt = extended ? extendedHeaderEnd : baseHeaderEnd;
    if (fieldsAt > head.size())
        throw FormatError(texts::notParadoxTable);
    // Paradox 4 and later mark the old field as unused and keep the key in the data header.
    std::uint32_t encryption = le32(&head[encryptionAt]);
    if (extended && encryption == encryptionMovedMark)
        encryption = le32(&head[extendedEncryptionAt]);
    if (encryption != 0)
        throw FormatError(texts::encrypted);

    // The code counts KiB: 4 means blocks of 4096 bytes.
    header.blockSize = blockSizeCode * 1024u;
    header.declaredRecords = le32(&head[recordCountAt]);
    header.firstBlock = le16(&head[firstBlockAt]);
    header.lastAutoInc = le32(&head[autoIncAt]);
    header.rebuildNeeded = head[indexUpdateRequiredAt] != 0;
    header.codePage = extended ? le16(&head[codePageAt]) : 0;
    header.fields = readFields(head, fieldsAt, le16(&head[fieldCountAt]), header.versionId);

    // The field sizes must add up to the record size, so every field lies inside its record. A
    // zero size is refused because forEachTask divides by it, and a record must fit into a block
    // behind the block's header.
    std::uint32_t recordSize = 0;
    for (const Field& field : header.fields)
        recordSize += field.size;
    if (recordSize != header.recordSize || recordSize == 0 ||
        recordSize > header.blockSize - dataBlockHeader)
        throw FormatError(texts::damagedFieldList);
    return header;
}

TaskTableReader::TaskTableReader(const ByteSource& table, const ByteSource* blobs)
    : m_table(table)
    , m_blobs(blobs)
    , m_header(readTableHeader(table)) {
    const auto find = [this](std::string_view name, bool (*ofKind)(std::uint8_t)) {
        const auto found = std::ranges::find_if(
            m_header.fields, [name](const Field& field) { return sameName(field.name, name); });
        if (found == m_header.fields.end())
            throw FormatError(texts::fieldMissing + std::string(name));
        // readBlob subtracts the pointer's size from the field's, so a shorter blob field would
        // wrap round; readInteger expects two or four bytes.
        const bool sizeMatches = isBlob(found->type)        ? found->size >= blobPointerSize
                                 : found->type == typeShort ? found->size == 2
                                                            : found->size == 4;
        if (!ofKind(found->type) || !sizeMatches)
            throw FormatError(texts::fieldOfOtherKind + std::string(name));
        // Points into m_header.fields, which must therefore stay unchanged while the reader is
        // used.
        return &*found;
    };
    // The braces fill m_fields by position and every find returns the same type, so two swapped
    // entries would still compile.
    m_fields = {find("ID", isInteger), find("Kvex", isBlob), find("Level", isInteger),
                find("Pr", isInteger), find("Dec", isBlob)};
    // A missing blob file is accepted here; readBlob fails only when a value needs it. The size is
    // compared first, so that the one-byte read has something to read.
    if (m_blobs && (m_blobs->size() < blobChunk ||
                    static_cast<std::uint8_t>(readRange(*m_blobs, 0, 1)[0]) != blobHeaderBlock))
        throw FormatError(texts::blobFileDamaged);
}

namespace {

// Big-endian with the sign bit flipped, so that the bytes sort like the numbers; all zero is null.
std::optional<std::int32_t> readInteger(const char* record, const Field& field) {
    const std::uint32_t raw = be(record + field.offset, field.size);
    // A stored number zero has its sign bit set, so it is not mistaken for null.
    if (raw == 0)
        return std::nullopt;
    // Bytes 80 05 give 0x8005, which becomes 5; bytes 7F FF become 0xFFFF, which is -1.
    if (field.size == 2)
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw ^ 0x8000u));
    return static_cast<std::int32_t>(raw ^ 0x80000000u);
}

} // namespace

// A blob field is a leader followed by a pointer. The value lies in the leader, alone in a block
// of the blob file, or among others in a shared block, and the pointer tells which. A length of
// zero gives no value; a reference that does not agree with what it points to raises FormatError
// naming the task.
std::optional<std::string> TaskTableReader::readBlob(const char* record, const Field& field,
                                                     const std::optional<std::int32_t>& id,
                                                     std::uint64_t longestValue) const {
    const std::size_t leaderSize = field.size - blobPointerSize;
    const char* leader = record + field.offset;
    const char* pointer = leader + leaderSize;
    const std::uint32_t offsetAndIndex = le32(pointer);
    const std::uint32_t length = le32(pointer + 4);
    const std::string task = id ? std::to_string(*id) : "?";
    const auto damaged = [&task] { return FormatError(texts::blobReferenceDamaged + task); };
    if (length == 0)
        return std::nullopt;
    // Compared before any byte of the value is copied, so a huge declared length takes no memory.
    if (length > longestValue)
        throw FormatError(fillIn(texts::blobTooLong,
                                 {task, std::to_string(length), std::to_string(longestValue)}));
    // A zero position means that the whole value is in the record. A field of 250 bytes has a
    // leader of 240, so a length of 241 is refused.
    if (offsetAndIndex == 0) {
        if (length > leaderSize)
            throw damaged();
        return std::string(leader, length);
    }
    if (!m_blobs)
        throw damaged();
    const std::uint64_t blobsSize = m_blobs->size();
    // The low byte is the index and the rest the block's position, a multiple of 256: 0x1205 means
    // entry 5 of the block at 0x1200.
    const std::uint64_t blockAt = offsetAndIndex & ~std::uint32_t{0xFF};
    const std::uint32_t index = offsetAndIndex & 0xFF;
    if (blockAt == 0) // the blob file's own header holds no data
        throw damaged();
    if (index == singleBlobMark) {
        if (!fits(blockAt, singleBlobHeader, blobsSize))
            throw damaged();
        // The block repeats the length at byte 3, and it must match the record's, so a pointer to
        // a block since given to another length is refused.
        const std::string head = readRange(*m_blobs, blockAt, singleBlobHeader);
        if (static_cast<std::uint8_t>(head[0]) != singleBlobBlock || le32(&head[3]) != length ||
            !fits(blockAt + singleBlobHeader, length, blobsSize))
            throw damaged();
        return readRange(*m_blobs, blockAt + singleBlobHeader, length);
    }
    // The entry table must lie whole in the file, 12 + 64 * 5 = 332 bytes, which covers both reads
    // below.
    if (index >= sharedEntries ||
        !fits(blockAt, sharedHeader + sharedEntries * sharedEntrySize, blobsSize))
        throw damaged();
    if (static_cast<std::uint8_t>(readRange(*m_blobs, blockAt, 1)[0]) != sharedBlobBlock)
        throw damaged();
    // Entry 5 starts 12 + 5 * 5 = 37 bytes into the block.
    const std::string entry =
        readRange(*m_blobs, blockAt + sharedHeader + index * sharedEntrySize, sharedEntrySize);
    // A start of 21 means byte 336 of the block; 3 units with 4 bytes in the last mean a length of
    // 2 * 16 + 4 = 36, which must equal the record's. The test for zero units comes before the
    // subtraction, which would otherwise wrap round.
    const std::uint64_t start = static_cast<unsigned char>(entry[0]) * std::uint64_t{sharedUnit};
    const unsigned units = static_cast<unsigned char>(entry[1]);
    const unsigned inLastUnit = static_cast<unsigned char>(entry[4]);
    // A zero start or a zero tail marks a deleted entry, whose space may hold another blob now.
    if (start == 0 || units == 0 || inLastUnit == 0 || inLastUnit > sharedUnit ||
        (units - 1) * sharedUnit + inLastUnit != length || !fits(start, length, blobChunk) ||
        !fits(blockAt + start, length, blobsSize))
        throw damaged();
    return readRange(*m_blobs, blockAt + start, length);
}

// The id is decoded before the blobs because their error messages name the task by it. The length
// limit applies to text and picture separately.
OldTask TaskTableReader::decodeRecord(const char* record, std::uint64_t longestValue) const {
    OldTask task;
    task.id = readInteger(record, *m_fields.id);
    task.level = readInteger(record, *m_fields.level);
    task.subjectCode = readInteger(record, *m_fields.subjectCode);
    task.text = readBlob(record, *m_fields.text, task.id, longestValue);
    task.picture = readBlob(record, *m_fields.picture, task.id, longestValue);
    return task;
}

// Visits tasks in the order of the block chain, not of the file, and returns how many it visited
// rather than the header's declared count. Damage found midway throws after earlier tasks have
// already been visited, so the visitor must cope with a partial run.
std::uint64_t TaskTableReader::forEachTask(const std::function<void(const OldTask&)>& visit,
                                           std::uint64_t longestValue) const {
    const std::uint64_t blockSize = m_header.blockSize;
    // Cannot wrap round, as the header was checked to fit in the file. An incomplete block at the
    // end is not counted, so a chain leading to it is reported as truncated.
    const std::uint64_t blocksInFile = (m_table.size() - m_header.headerSize) / blockSize;
    // Blocks are numbered from 1 and 0 ends the chain, hence the extra slot.
    std::vector<bool> visited(blocksInFile + 1);
    std::string block(blockSize, '\0');
    std::uint64_t count = 0;
    for (std::uint64_t number = m_header.firstBlock; number != 0;) {
        if (number > blocksInFile)
            throw FormatError(texts::truncated);
        // A block met twice would make the chain endless.
        if (visited[number])
            throw FormatError(texts::damagedBlockChain);
        visited[number] = true;
        m_table.read(m_header.headerSize + (number - 1) * blockSize, block);
        // Signed: a negative offset marks an empty block. With records of 100 bytes, an offset of
        // 300 means 300 / 100 + 1 = 4 records.
        const auto lastRecordAt = static_cast<std::int16_t>(le16(&block[4]));
        const std::uint64_t records =
            lastRecordAt < 0 ? 0 : std::uint64_t(lastRecordAt) / m_header.recordSize + 1;
        // The offset must fall on the start of a record, and the last record must end inside the
        // block, or decoding would run past the buffer.
        if (lastRecordAt >= 0 && (lastRecordAt % m_header.recordSize != 0 ||
                                  records * m_header.recordSize > blockSize - dataBlockHeader))
            throw FormatError(texts::damagedBlock + std::to_string(number));
        for (std::uint64_t i = 0; i < records; ++i) {
            visit(decodeRecord(&block[dataBlockHeader + i * m_header.recordSize], longestValue));
            ++count;
        }
        // Taken from the buffer before the next pass overwrites it with the following block.
        number = le16(&block[0]);
    }
    return count;
}

} // namespace kordemon::paradox
