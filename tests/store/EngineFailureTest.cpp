// A write that the system refuses is reported with the system's reason, not only the engine's
// "disk I/O error", whichever file of the table the refused write was for.

#include "store/Database.h"
#include "store/Error.h"
#include "store/NamedFile.h"
#include "store/Table.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TaskFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <tuple>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// While it lives, no file of this process grows past `bytes`: a write beyond fails with EFBIG, as
// on a full quota, and that holds for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

template <class Work> std::string errorOf(Work&& work) {
    return kordemon::testing::errorOf<Error>(work);
}

constexpr rlim_t limit = 100'000;

struct Writer {
    const char* name;
    std::function<void(const fs::path&)> write;
};

struct Growth {
    const char* name;
    std::size_t bytesBefore; // of the tasks in the file before the limit is set
};

void PrintTo(const Writer& writer, std::ostream* out) {
    *out << writer.name;
}
void PrintTo(const Growth& growth, std::ostream* out) {
    *out << growth.name;
}

class EngineFailure : public ::testing::TestWithParam<std::tuple<Writer, Growth>> {};

TEST_P(EngineFailure, ARefusedWriteNamesTheSystemsReason) {
    const Writer& writer = std::get<0>(GetParam());
    const Growth& growth = std::get<1>(GetParam());
    TemporaryFolder folder;
    const fs::path file = folder / "Kvex.db";
    createTaskFile(file, {{std::string(growth.bytesBefore, 'o'), 1, 1, {}}});
    std::string error;
    {
        const FileSizeLimit limited(limit);
        error = errorOf([&] { writer.write(file); });
    }
    EXPECT_THAT(error, ::testing::HasSubstr("disk I/O error\n" + systemText(EFBIG) + "\n"));
    EXPECT_THAT(error, ::testing::EndsWith(file.string()));
}

const Writer writers[] = {
    {"ToolsConnection",
     [](const fs::path& file) {
         Database database(file.string(), Database::Access::ReadWrite);
         database.exec("UPDATE Kvex SET Kvex = randomblob(300000)");
     }},
    {"Window",
     [](const fs::path& file) {
         TTable table;
         table.setTableName(file.string());
         table.Open();
         table.Edit();
         table.Kvex().setAsString(std::string(300'000, 'n'));
         table.Post();
     }},
};

// A small file grows past the limit itself; a large one first fills its journal with the pages
// the write replaces.
const Growth growths[] = {{"FileGrows", 1'000}, {"JournalGrows", 3 * limit}};

INSTANTIATE_TEST_SUITE_P(Writes, EngineFailure,
                         ::testing::Combine(::testing::ValuesIn(writers),
                                            ::testing::ValuesIn(growths)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

} // namespace
