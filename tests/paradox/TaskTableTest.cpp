/*
 * Builds Paradox tables in memory, reads them back through TaskTableReader and compares the result
 * with the source records. One parameterised suite varies the layout and expects the same tasks
 * each time; another damages a good pair of files and expects a FormatError with a given reason.
 * The remaining tests cover header values, an empty table, a block filled to its last byte, the
 * limit on value length and files cut short. The damage is done at fixed byte offsets, so those
 * cases depend on the builder's default layout and on the order of the sample tasks.
 */
#include "paradox/TaskTable.h"
#include "paradox/FormatError.h"
#include "tests/paradox/OldTasks.h"
#include "tests/paradox/ParadoxBuilder.h"
#include "tests/paradox/ReadBack.h"
#include "tests/support/NamedRows.h"

#include <gtest/gtest.h>

namespace kordemon::testing {
namespace {

using paradox::FormatError;
using paradox::MemorySource;
using paradox::OldTask;
using paradox::TaskTableReader;

struct LayoutCase {
    const char* name;
    ParadoxLayout layout;
};

ParadoxLayout with(void (*change)(ParadoxLayout&)) {
    ParadoxLayout layout;
    change(layout);
    return layout;
}

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The expected order is that of the source records. With chainReversed set, the reader gets it
// right only by following the links between blocks, not their positions in the file.
TEST_P(LayoutTest, ReadsEveryFieldOfEveryRecordInChainOrder) {
    const std::vector<OldRecord> tasks = sampleOldTasks();
    expectSameTasks(tasks, readAll(buildParadoxTable(tasks, GetParam().layout)));
}

// Empty braces stand for the builder's default layout; the other rows change only the settings
// they name.
const LayoutCase layoutCases[] = {
    {"Paradox7", {}},
    {"Paradox3", with([](ParadoxLayout& l) { l.versionId = 3; })},
    {"Paradox35", with([](ParadoxLayout& l) { l.versionId = 4; })},
    {"Paradox4Cp866", with([](ParadoxLayout& l) { l.versionId = 9, l.codePage = 866; })},
    {"Paradox5", with([](ParadoxLayout& l) { l.versionId = 10; })},
    {"LongLeaders", with([](ParadoxLayout& l) { l.textLeader = 240, l.pictureLeader = 100; })},
    {"OneKiBBlocksTwoRecordsEach",
     with([](ParadoxLayout& l) { l.blockSizeCode = 1, l.recordsPerBlock = 2; })},
    {"ThirtyTwoKiBBlocks", with([](ParadoxLayout& l) { l.blockSizeCode = 32; })},
    {"ChainOutOfPhysicalOrder",
     with([](ParadoxLayout& l) { l.recordsPerBlock = 3, l.chainReversed = true; })},
    {"FreeBlocksWithStaleRecords",
     with([](ParadoxLayout& l) { l.recordsPerBlock = 4, l.freeBlocks = 3; })},
    {"DeletedSharedEntries", with([](ParadoxLayout& l) { l.deletedSharedEntries = true; })},
    {"UnpaddedBlobFile", with([](ParadoxLayout& l) { l.padBlobFile = false; })},
    {"OtherFieldOrderAndKinds", with([](ParadoxLayout& l) {
         // The fields come in another order and letter case, with other type bytes and sizes, next
         // to a field the reader has no use for. Reading this table takes a lookup by name that
         // ignores case, not fixed positions.
         l.fields = {{"Note", 0x01, 20}, {"dec", 0x0D, 10}, {"PR", 0x04, 4},
                     {"kvex", 0x0E, 30}, {"Id", 0x04, 4},   {"LEVEL", 0x03, 2}};
     })},
};

INSTANTIATE_TEST_SUITE_P(Paradox, LayoutTest, ::testing::ValuesIn(layoutCases),
                         kordemon::testing::RowName());

TEST(TaskTableTest, HeaderCarriesCodePageFlagsAndCounts) {
    ParadoxLayout layout;
    layout.codePage = 866;
    layout.rebuildNeeded = true;
    layout.declaredRecords = 99;
    layout.lastAutoInc = 41;
    const ParadoxFiles files = buildParadoxTable({{1, "a", 1, 1, {}}}, layout);
    const paradox::TableHeader header = paradox::readTableHeader(MemorySource(files.table));
    EXPECT_EQ(header.codePage, 866);
    EXPECT_TRUE(header.rebuildNeeded);
    EXPECT_EQ(header.declaredRecords, 99u);
    EXPECT_EQ(header.lastAutoInc, 41u);
    // The header declares 99 records but one was built, so the reader must take the number of
    // records from the blocks and not from the header.
    EXPECT_EQ(readAll(files).size(), 1u);
}

TEST(TaskTableTest, EmptyTableHasNoRecords) {
    EXPECT_TRUE(readAll(buildParadoxTable({})).empty());
}

struct RefusalCase {
    const char* name;
    // Changes the files in place, or replaces them with a pair built from another layout.
    void (*damage)(ParadoxFiles&);
    // A part of the expected message is enough, since the test searches for it inside what the
    // exception says.
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithTheReason) {
    // Built anew for each case, so one kind of damage never carries over to the next.
    ParadoxFiles files = buildParadoxTable(sampleOldTasks());
    GetParam().damage(files);
    try {
        readAll(files);
        FAIL() << "read a damaged table";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

void setByte(std::string& bytes, std::size_t at, char value) {
    bytes[at] = value;
}

ParadoxFiles buildWith(void (*change)(ParadoxLayout&)) {
    return buildParadoxTable(sampleOldTasks(), with(change));
}

// Offsets below count from the builder's defaults: the first data block starts at 2048 and a
// shared blob block at 4096. In ChainLoops the bytes 1, 0 at 2048 make the first block name itself
// as the next one. In SharedEntryDeleted five zero bytes wipe entry 63, at 4096 + 12 + 63 * 5 =
// 4423. A change to the default layout moves these places and needs new numbers here.
const RefusalCase refusalCases[] = {
    {"Encrypted",
     [](ParadoxFiles& f) { f = buildWith([](ParadoxLayout& l) { l.encrypted = true; }); },
     paradox::texts::encrypted},
    {"EncryptedInExtendedHeader",
     [](ParadoxFiles& f) { f = buildWith([](ParadoxLayout& l) { l.extendedEncryption = true; }); },
     paradox::texts::encrypted},
    {"FieldMissing",
     [](ParadoxFiles& f) {
         f = buildWith([](ParadoxLayout& l) {
             // Dec is left out and the rest is well formed, so the missing field is the only
             // reason to refuse.
             l.fields = {{"ID", 0x16, 4}, {"Kvex", 0x0C, 11}, {"Level", 0x03, 2}, {"Pr", 0x03, 2}};
         });
     },
     "нет поля Dec"},
    {"FieldOfOtherKind",
     [](ParadoxFiles& f) {
         f = buildWith([](ParadoxLayout& l) {
             // Kvex keeps its 11 bytes but has type byte 0x01 where the other list has 0x0C.
             // Nothing but the kind is wrong, and the message must name the field.
             l.fields = {{"ID", 0x16, 4},
                         {"Kvex", 0x01, 11},
                         {"Level", 0x03, 2},
                         {"Dec", 0x10, 10},
                         {"Pr", 0x03, 2}};
         });
     },
     "другого вида: Kvex"},
    {"NotAParadoxTable", [](ParadoxFiles& f) { setByte(f.table, 4, 1); },
     paradox::texts::notParadoxTable},
    {"UnknownVersion", [](ParadoxFiles& f) { setByte(f.table, 0x39, 13); },
     paradox::texts::unknownVersion},
    {"RecordSizeDisagreesWithFields", [](ParadoxFiles& f) { setByte(f.table, 0, 99); },
     paradox::texts::damagedFieldList},
    {"HeaderCut", [](ParadoxFiles& f) { f.table.resize(0x40); }, paradox::texts::notParadoxTable},
    {"FieldNamesCut", [](ParadoxFiles& f) { f.table.resize(0x100); }, paradox::texts::truncated},
    {"DataBlockCut", [](ParadoxFiles& f) { f.table.resize(f.table.size() - 1); },
     paradox::texts::truncated},
    {"ChainLoops", [](ParadoxFiles& f) { setByte(f.table, 2048, 1), setByte(f.table, 2049, 0); },
     paradox::texts::damagedBlockChain},
    {"BlockRecordCountTooLarge", [](ParadoxFiles& f) { setByte(f.table, 2048 + 5, 0x7F); },
     paradox::texts::damagedBlock},
    {"BlobFileTooShort", [](ParadoxFiles& f) { f.blobs.resize(100); },
     paradox::texts::blobFileDamaged},
    {"BlobFileHeaderDamaged", [](ParadoxFiles& f) { setByte(f.blobs, 0, 2); },
     paradox::texts::blobFileDamaged},
    {"BlobFileCut", [](ParadoxFiles& f) { f.blobs.resize(8192); },
     paradox::texts::blobReferenceDamaged},
    {"SharedEntryDeleted", [](ParadoxFiles& f) { f.blobs.replace(4096 + 12 + 63 * 5, 5, 5, '\0'); },
     paradox::texts::blobReferenceDamaged},
    {"BlobBlockOfOtherKind", [](ParadoxFiles& f) { setByte(f.blobs, 4096, 4); },
     paradox::texts::blobReferenceDamaged},
    // The third record's 11-byte wording lies in a shared blob block; the index byte of its
    // pointer follows the one-byte leader after the four-byte ID, in 29-byte records. A block's
    // table has entries 0 to 63: a 64th that looks as good as the wording's own (copied just past
    // the table) is still refused.
    {"SharedIndexPastTheTable",
     [](ParadoxFiles& f) {
         // 2048 for the header, 6 for the head of the block, 58 for two records, 4 for the ID and
         // 1 for the leader: 2117.
         const std::size_t pointer = 2048 + 6 + 2 * 29 + 4 + 1;
         // Goes through uint8_t because a plain char may be signed, and a byte above 0x7F would
         // then spread its sign over the higher bits.
         const auto byte = [&](std::size_t at) { return std::size_t(std::uint8_t(f.table[at])); };
         const std::size_t index = byte(pointer);
         // The three bytes after the index are the upper part of a little-endian offset whose
         // lowest byte is taken as zero, so a block starts at a multiple of 256. Bytes 10 00 00 in
         // hex, for example, give 4096.
         const std::size_t block =
             byte(pointer + 1) << 8 | byte(pointer + 2) << 16 | byte(pointer + 3) << 24;
         // substr makes its own copy before the replacement, so source and target cannot disturb
         // each other. The copy lands 12 + 320 = 332 bytes into the block.
         f.blobs.replace(block + 12 + 64 * 5, 5, f.blobs.substr(block + 12 + index * 5, 5));
         setByte(f.table, pointer, 64);
     },
     paradox::texts::blobReferenceDamaged},
};

INSTANTIATE_TEST_SUITE_P(Paradox, RefusalTest, ::testing::ValuesIn(refusalCases),
                         kordemon::testing::RowName());

// A data block that holds exactly as many records as fit: 42-byte records (a 14-byte leader
// before the wording) fill a 3 KiB block's 3,066 bytes 73 times.
TEST(TaskTableTest, ABlockFilledExactlyIsReadWhole) {
    ParadoxLayout layout;
    layout.blockSizeCode = 3;
    layout.textLeader = 14;
    std::vector<OldRecord> tasks;
    // Record 74 no longer fits the first block and opens a second, so a reader that drops the last
    // record of a full block, or runs past it, shows up in the comparison.
    for (int id = 1; id <= 74; ++id)
        tasks.push_back({id, "задача " + std::to_string(id), 1 + id % 5, 1 + id % 8, std::nullopt});
    expectSameTasks(tasks, readAll(buildParadoxTable(tasks, layout)));
}

// The longest value holds for a value kept in the record, in a shared blob block and in a blob
// block of its own alike: a value of exactly that length is read, one byte more is refused.
TEST(TaskTableTest, AValueLongerThanTheLongestIsRefusedNamingItsTask) {
    ParadoxLayout layout;
    layout.pictureLeader = 40;
    // With a 40-byte leader, 30 bytes stay in the record, 500 go to a shared block and 6000 to a
    // block of their own.
    for (const std::size_t length : {std::size_t{30}, std::size_t{500}, std::size_t{6000}}) {
        SCOPED_TRACE("picture of " + std::to_string(length) + " bytes");
        const std::vector<OldRecord> tasks{{7, "a", 1, 1, std::string(length, 'P')}};
        const ParadoxFiles files = buildParadoxTable(tasks, layout);
        // The reader is given the address of blobs and is used twice, so both sources need names
        // that outlive it.
        const MemorySource table(files.table), blobs(files.blobs);
        const TaskTableReader reader(table, &blobs);
        std::vector<OldTask> read;
        reader.forEachTask([&](const OldTask& task) { read.push_back(task); }, length);
        expectSameTasks(tasks, read);
        try {
            // The limit is checked before the task is handed over, so the callback must not run.
            // FAIL inside it would return from the lambda only.
            reader.forEachTask([](const OldTask&) { FAIL() << "a task was read"; }, length - 1);
            // Not FAIL, which would return from the test and skip the remaining lengths.
            ADD_FAILURE() << "not refused";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), "задача 7: текст или рисунок длиной " +
                                                 std::to_string(length) +
                                                 " байт, а коллекция вмещает не больше " +
                                                 std::to_string(length - 1) + " байт");
        }
    }
}

// Every cut of the table loses part of a block on the chain; every cut of the blob file either
// loses only padding or is refused.
TEST(TaskTableTest, EveryTruncationIsRefusedOrHarmless) {
    ParadoxLayout layout;
    layout.blockSizeCode = 1;
    layout.recordsPerBlock = 3;
    const std::vector<OldRecord> tasks = sampleOldTasks();
    const ParadoxFiles whole = buildParadoxTable(tasks, layout);
    // 61 is prime, so successive cuts fall at different offsets within the 1 KiB blocks. The first
    // cut leaves an empty table, which must be refused as well.
    for (std::size_t cut = 0; cut < whole.table.size(); cut += 61) {
        ParadoxFiles files = whole;
        files.table.resize(cut);
        EXPECT_THROW(readAll(files), FormatError) << "table cut at " << cut;
    }
    for (std::size_t cut = 0; cut < whole.blobs.size(); cut += 997) {
        ParadoxFiles files = whole;
        files.blobs.resize(cut);
        // Either outcome will do: a refusal, or the same tasks as written. A cut that quietly
        // changes a task fails, because the expectations record failures and do not throw, so the
        // catch cannot swallow them.
        try {
            expectSameTasks(tasks, readAll(files));
        } catch (const FormatError&) {
        }
    }
}

} // namespace
} // namespace kordemon::testing
