// Feeds untrusted bytes through the import's reading path: an old task table and its blob file,
// each record decoded and its text read in both old code pages.
// Input: the table's length (4 bytes, little-endian), the table, then the blob file.
#include "paradox/FormatError.h"
#include "paradox/TaskTable.h"
#include "store/TextCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const std::size_t declared = std::size_t{data[0]} | std::size_t{data[1]} << 8 |
                                 std::size_t{data[2]} << 16 | std::size_t{data[3]} << 24;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::size_t tableLength = std::min(declared, rest.size());
    const kordemon::paradox::MemorySource table(rest.substr(0, tableLength));
    const kordemon::paradox::MemorySource blobs(rest.substr(tableLength));
    try {
        const kordemon::paradox::TaskTableReader reader(table, &blobs);
        std::uint64_t bytes = 0;
        const std::uint64_t count = reader.forEachTask([&](const kordemon::paradox::OldTask& task) {
            // Nothing read can be longer than the blob file, or than a record's leader.
            const std::size_t limit = std::max<std::size_t>(blobs.size(), 255);
            if ((task.text && task.text->size() > limit) ||
                (task.picture && task.picture->size() > limit))
                std::abort();
            if (task.text) {
                bytes += kordemon::codePageToUtf8(*task.text, kordemon::CodePage::Cp866).size();
                bytes +=
                    kordemon::codePageToUtf8(*task.text, kordemon::CodePage::Windows1251).size();
            }
        });
        // The chain holds at most as many records as the table's blocks can.
        if (count > table.size() / reader.header().recordSize)
            std::abort();
        (void)bytes;
    } catch (const kordemon::paradox::FormatError&) {
    }
    return 0;
}
