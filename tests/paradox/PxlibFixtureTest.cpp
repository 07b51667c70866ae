// Tables that pxlib wrote, read by our reader; and our reader checked against pxlib's.
#include "paradox/FormatError.h"
#include "tests/paradox/KvexdbRun.h"
#include "tests/paradox/OldTasks.h"
#include "tests/paradox/Pxlib.h"
#include "tests/paradox/ReadBack.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

namespace kordemon::testing {
namespace {

namespace fs = std::filesystem;
using paradox::FileSource;

// The sample collection, an empty memo, and 700 small tasks over several blocks.
std::vector<OldRecord> pxlibTasks() {
    std::vector<OldRecord> tasks = sampleOldTasks();
    // Both the text and the picture are empty strings here, not absent. expectSameTasks passes
    // what was written through stored(), so the reader has to report each as no value.
    tasks.push_back({1000, std::string(), 2, 3, std::string()});
    // IDs run from 2000 to 2699. The length asked of cp1251Memo cycles through 0 to 39, so an
    // empty memo comes back at i = 0, 40, 80 and so on; the last number runs from -1 to 7, which
    // brings negative values in. A picture goes with each fifth task.
    for (std::int32_t i = 0; i < 700; ++i)
        tasks.push_back(
            {2000 + i, cp1251Memo(std::size_t(i % 40)), i % 6, i % 9 - 1,
             i % 5 == 0 ? std::optional(pictureBytes(std::size_t(i), true)) : std::nullopt});
    return tasks;
}

std::vector<paradox::OldTask> readFiles(const fs::path& table) {
    fs::path blobs = table;
    // Kvex.db gives Kvex.MB. The capitals matter where file names are case-sensitive.
    blobs.replace_extension(".MB");
    // Both temporary sources live until the whole return expression is done, so the reader inside
    // readAll can keep pointing at them while it runs.
    return readAll(FileSource(table), FileSource(blobs));
}

TEST(PxlibFixtureTest, ReadsEveryFieldOfATableThatPxlibWrote) {
    const TemporaryFolder folder;
    const std::vector<OldRecord> tasks = pxlibTasks();
    writeWithPxlib(folder / "Kvex.db", tasks);
    expectSameTasks(tasks, readFiles(folder / "Kvex.db"));
    const paradox::TableHeader header = paradox::readTableHeader(FileSource(folder / "Kvex.db"));
    // No code page was passed to writeWithPxlib, so this also pins the one it uses by default.
    EXPECT_EQ(header.codePage, 1251);
    EXPECT_EQ(header.declaredRecords, tasks.size());
}

TEST(PxlibFixtureTest, AgreesWithPxlibOnItsOwnTable) {
    const TemporaryFolder folder;
    const std::vector<OldRecord> tasks = pxlibTasks();
    writeWithPxlib(folder / "Kvex.db", tasks);
    // What pxlib read takes the place of the written records, so an empty string from pxlib and an
    // absent value from our reader count as equal.
    expectSameTasks(readWithPxlib(folder / "Kvex.db", folder / "Kvex.MB", folder / "scratch.mb"),
                    readFiles(folder / "Kvex.db"));
}

TEST(PxlibFixtureTest, RefusesATableThatPxlibEncrypted) {
    const TemporaryFolder folder;
    writeWithPxlib(folder / "Kvex.db", {{1, "a", 1, 1, {}}}, {1251, "secret"});
    try {
        readFiles(folder / "Kvex.db");
        // FAIL records the failure and returns, so it does not land in the catch below. An
        // exception of another type leaves the test and fails it too.
        FAIL() << "read an encrypted table";
    } catch (const paradox::FormatError& e) {
        EXPECT_STREQ(e.what(), paradox::texts::encrypted);
    }
}

TEST(PxlibFixtureTest, KvexdbImportsATableThatPxlibWrote) {
    const TemporaryFolder folder;
    std::vector<OldRecord> tasks = sampleOldTasks();
    // Memo lengths asked for go up to 299 here, and the subject code falls from 0 to -699, so the
    // import has to carry signed values over unchanged.
    for (std::int32_t i = 0; i < 700; ++i)
        tasks.push_back({100 + i, cp1251Memo(std::size_t(i % 300)), i % 6, -i, std::nullopt});
    writeWithPxlib(folder / "Kvex.db", tasks);
    const Outcome run =
        kvexdb({"import-paradox", (folder / "Kvex.db").string(), (folder / "new.db").string()});
    // Fatal, because without a successful run there is no imported file worth comparing.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    expectImportedFile(folder / "new.db", tasks, CodePage::Windows1251);
}

struct CrossCase {
    const char* name;
    ParadoxLayout layout;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CrossCase; without it a failing case would be printed as raw bytes.
void PrintTo(const CrossCase& c, std::ostream* out) {
    *out << c.name;
}

class CrossCheckTest : public ::testing::TestWithParam<CrossCase> {};

// pxlib, reading the tables our own builder writes, sees what our reader sees.
TEST_P(CrossCheckTest, PxlibReadsOurFixturesAsWeDo) {
    const TemporaryFolder folder;
    const std::vector<OldRecord> tasks = pxlibTasks();
    buildParadoxTable(tasks, GetParam().layout).write(folder / "Kvex.db");
    const std::vector<paradox::OldTask> ours = readFiles(folder / "Kvex.db");
    // Compared with the source first: otherwise both readers could agree on the same wrong content
    // and the test would pass.
    expectSameTasks(tasks, ours);
    expectSameTasks(readWithPxlib(folder / "Kvex.db", folder / "Kvex.MB", folder / "scratch.mb"),
                    ours);
}

// Starts from the default layout, so a case names only what differs from it. The lambdas capture
// nothing and therefore convert to this plain function pointer.
ParadoxLayout layoutWith(void (*change)(ParadoxLayout&)) {
    ParadoxLayout layout;
    change(layout);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, CrossCheckTest,
    ::testing::Values(CrossCase{"Paradox7PaddedBlobFile", {}},
                      CrossCase{"Paradox3", layoutWith([](ParadoxLayout& l) { l.versionId = 3; })},
                      CrossCase{"Paradox4OneKiBBlocks", layoutWith([](ParadoxLayout& l) {
                                    l.versionId = 9, l.blockSizeCode = 1;
                                })},
                      CrossCase{"Paradox5Cp866", layoutWith([](ParadoxLayout& l) {
                                    l.versionId = 10, l.codePage = 866;
                                })},
                      CrossCase{"LongLeaders", layoutWith([](ParadoxLayout& l) {
                                    l.textLeader = 200, l.pictureLeader = 64;
                                })},
                      CrossCase{"DeletedSharedEntries", layoutWith([](ParadoxLayout& l) {
                                    l.deletedSharedEntries = true;
                                })},
                      CrossCase{"ChainOutOfPhysicalOrder",
                                layoutWith([](ParadoxLayout& l) { l.chainReversed = true; })},
                      CrossCase{"FreeBlocksWithStaleRecords",
                                layoutWith([](ParadoxLayout& l) { l.freeBlocks = 2; })}),
    kordemon::testing::RowName());

} // namespace
} // namespace kordemon::testing
