// Writes the seed corpus of the Paradox fuzz target: small tables from our own builder in each
// layout, each as the fuzz input (table length, table, blob file).
#include "tests/paradox/OldTasks.h"
#include "tests/paradox/ParadoxBuilder.h"

#include <fstream>
#include <iostream>

namespace {

using namespace kordemon::testing;

// The length goes first, low byte first: a table of 4096 bytes starts with 00 10 00 00. The shifts
// fix this order whatever the host's own byte order is.
void writeSeed(const std::filesystem::path& folder, const std::string& name,
               const ParadoxFiles& files) {
    const auto length = static_cast<std::uint32_t>(files.table.size());
    const char prefix[4] = {char(length), char(length >> 8), char(length >> 16),
                            char(length >> 24)};
    std::ofstream(folder / name, std::ios::binary)
        << std::string(prefix, 4) << files.table << files.blobs;
}

// With the default leaders, the one-byte memo stays inside its record, the 40-byte and 300-byte
// memos and the 30-byte picture go to shared blocks, and the 2100-byte picture passes the 2048
// limit and gets a block of its own. The third record has only an ID and a picture, which covers
// the nulls.
std::vector<OldRecord> smallTasks() {
    return {{1, cp1251Memo(1), 1, 1, std::nullopt},
            {2, cp1251Memo(40), -2, 8, pictureBytes(30, true)},
            {3, std::nullopt, std::nullopt, std::nullopt, pictureBytes(2100, false)},
            {4, cp1251Memo(300), 5, 3, std::nullopt}};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    struct Seed {
        const char* name;
        ParadoxLayout layout;
    };
    std::vector<Seed> seeds(8);
    seeds[0] = {"paradox7", {}};
    seeds[1] = {"paradox3", {}};
    seeds[1].layout.versionId = 3;
    seeds[2] = {"paradox5-cp866", {}};
    seeds[2].layout.versionId = 10, seeds[2].layout.codePage = 866;
    seeds[3] = {"long-leaders", {}};
    // A text leader of 50 keeps the 1-byte and 40-byte memos wholly in the record, so only the
    // 300-byte memo reaches the blob file; the 30-byte picture still exceeds its leader of 20.
    seeds[3].layout.textLeader = 50, seeds[3].layout.pictureLeader = 20;
    seeds[4] = {"chain-reversed-1k", {}};
    // One record per block spreads the four tasks over four blocks, visited as 4, 3, 2, 1.
    seeds[4].layout.blockSizeCode = 1, seeds[4].layout.recordsPerBlock = 1;
    seeds[4].layout.chainReversed = true;
    seeds[5] = {"free-blocks", {}};
    // Two records per block fill blocks 1 and 2, and the free block becomes number 3.
    seeds[5].layout.blockSizeCode = 1, seeds[5].layout.recordsPerBlock = 2;
    seeds[5].layout.freeBlocks = 1;
    seeds[6] = {"deleted-shared-entries", {}};
    seeds[6].layout.deletedSharedEntries = true, seeds[6].layout.padBlobFile = false;
    seeds[7] = {"flags", {}};
    // The header claims nine records while the blocks hold four.
    seeds[7].layout.rebuildNeeded = true, seeds[7].layout.declaredRecords = 9;
    for (const Seed& seed : seeds)
        writeSeed(folder, seed.name, buildParadoxTable(smallTasks(), seed.layout));
    return 0;
}
