/*
 * Drives TTable through files and conditions it did not create itself: damaged databases, rows
 * with unexpected types or Windows-1251 bytes, a disk with no room, and picture files that are
 * devices, FIFOs or too large. Tests build a file in a temporary folder, work on it through the
 * table's open, edit and post calls, then compare the outcome with what readFile, RawDb or the
 * file system reports independently of the table. The fixture supplies the folder and the usual
 * file name, and the parameterised picture tests reuse it. The full-disk test mounts a file system
 * of its own and is skipped where that is not permitted.
 */
#include "store/Error.h"
#include "store/Table.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::readFile;
using kordemon::testing::TemporaryFolder;
using kordemon::testing::writeFile;
namespace fs = std::filesystem;

namespace {

class RobustnessTest : public ::testing::Test {
protected:
    // Opens the file and reads every field of every record; an error is fine, a crash is not.
    static void openAndReadEverything(const fs::path& file) {
        // The table is local, so it is destroyed before the caller compares the file's bytes.
        TTable table;
        table.setTableName(file.string());
        try {
            table.Open();
            // A damaged file might never reach Eof, so the walk stops after 1000 records instead
            // of hanging the test.
            for (int guard = 0; guard < 1000 && !table.Eof(); ++guard) {
                (void)table.Kvex().AsString();
                (void)table.Level().AsString();
                (void)table.Pr().AsInteger();
                (void)table.Dec().AsString();
                table.Next();
            }
            table.Last();
            table.Refresh();
        } catch (const Error& error) {
            // Only Error counts as a clear refusal, and it must carry a text; an exception of
            // another type leaves this function and fails the test.
            EXPECT_STRNE(error.what(), "");
        }
    }

    // The order of these three matters: members are initialised as declared, and each path is
    // built from the one before it.
    TemporaryFolder m_temporary;
    const fs::path m_folder = m_temporary.path();
    const fs::path m_file = m_folder / "Kvex.db";
};

TEST_F(RobustnessTest, DamagedFilesGiveAClearErrorOrNormalWorkAndStayUnchanged) {
    createTaskFile(m_folder / "real.db", {{"один", 1, 1, std::string(3000, 'p')},
                                          {"два", 2, 6, std::string(9000, 'q')},
                                          {"три", 3, 8, {}}});
    const std::string real = readFile(m_folder / "real.db");
    // The fixed seed yields the same noise and the same flipped bits on every run, so a failing
    // variant can be reproduced from its index.
    std::mt19937 random(7);
    std::string noise(8192, '\0');
    for (auto& c : noise)
        c = static_cast<char>(random());
    // These take indexes 0 to 4: an empty file, pure noise, noise behind two fixed letters, a
    // database cut in half, and its first 100 bytes, which is the length of the SQLite header.
    std::vector<std::string> variants{"", noise, "BM" + noise.substr(0, 500),
                                      real.substr(0, real.size() / 2), real.substr(0, 100)};
    for (int flip = 0; flip < 1000; ++flip) {
        std::string flipped = real;
        // Picks one bit anywhere in the file: bit 19, for example, is bit 3 of byte 2, so that
        // byte is XORed with 8.
        const std::size_t bit = random() % (flipped.size() * 8);
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        variants.push_back(flipped);
    }
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        writeFile(m_file, variants[i]);
        openAndReadEverything(m_file);
        ASSERT_EQ(readFile(m_file), variants[i]) << "opening and reading never change the file";
        ASSERT_FALSE(fs::exists(m_folder / "Kvex.db-journal"));
    }
}

TEST_F(RobustnessTest, ForeignContentReadsSensiblyAndALevelChangeKeepsTheOtherBytes) {
    createTaskFile(m_file);
    RawDb(m_file).exec("INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES "
                       "(CAST(X'C7E0E4E0F7E0' AS TEXT), 70000, NULL, X'00FF'),"
                       "(X'0001FEFF', 'abc', NULL, 'text in the picture')");
    // Captures type and bytes of Kvex and Dec but not Level, so the snapshot must stay equal while
    // Level is being edited.
    const auto stored = [&] {
        return RawDb(m_file).column("SELECT typeof(Kvex) || hex(Kvex) || typeof(Dec) || hex(Dec) "
                                    "FROM Kvex ORDER BY ID");
    };
    const auto before = stored();
    TTable table;
    table.setTableName(m_file.string());
    table.Open();
    EXPECT_EQ(table.Level().AsString(), "70000");
    EXPECT_EQ(table.Pr().AsInteger(), 0);
    EXPECT_EQ(table.Kvex().AsString(), "Задача") << "read as Windows-1251";
    EXPECT_EQ(table.Kvex().AsBytes(), "\xC7\xE0\xE4\xE0\xF7\xE0");
    table.Edit();
    table.Level().setAsInteger(3);
    table.Post();
    table.Next();
    EXPECT_EQ(table.Level().AsString(), "0") << "text in an integer field reads as 0";
    table.Edit();
    table.Level().setAsInteger(4);
    table.Post();
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(RawDb(m_file).scalar("SELECT group_concat(Level) FROM Kvex"), "3,4");
}

TEST_F(RobustnessTest, Windows1251TextReadsAsCyrillicKeepsItsBytesAndAnEditStoresUtf8) {
    createTaskFile(m_file);
    // "Найдите угол" and "Задача" as the old program stored them, in Windows-1251.
    RawDb(m_file).exec("INSERT INTO Kvex (Kvex, Level) VALUES "
                       "(CAST(X'CDE0E9E4E8F2E520F3E3EEEB' AS TEXT), 1), "
                       "(CAST(X'C7E0E4E0F7E0' AS TEXT), 2)");
    TTable table;
    table.setTableName(m_file.string());
    table.Open();
    EXPECT_EQ(table.Kvex().AsString(), "Найдите угол");
    table.Edit();
    // Only Level is assigned before this Post, so the Windows-1251 bytes in Kvex must come through
    // unconverted.
    table.Level().setAsInteger(3);
    table.Post();
    table.Next();
    EXPECT_EQ(table.Kvex().AsString(), "Задача");
    table.Edit();
    // AsString gives the text in UTF-8, so assigning it back changes the encoding: the six
    // Cyrillic letters grow from 6 bytes to 12, and " 1" adds 20 31.
    table.Kvex().setAsString(table.Kvex().AsString() + " 1");
    table.Post();
    EXPECT_EQ(
        RawDb(m_file).column("SELECT hex(Kvex) FROM Kvex ORDER BY ID"),
        (std::vector<std::string>{"CDE0E9E4E8F2E520F3E3EEEB", "D097D0B0D0B4D0B0D187D0B02031"}))
        << "the unchanged text keeps its bytes, the changed one is stored as UTF-8";
    table.Refresh();
    EXPECT_EQ(table.Kvex().AsString(), "Задача 1");
}

TEST_F(RobustnessTest, PostOnAFullDiskFailsKeepsThePendingTaskAndSucceedsOnceSpaceIsFree) {
    const fs::path small = m_folder / "small";
    fs::create_directory(small);
    if (std::system(("mount -t tmpfs -o size=1m tmpfs " + small.string() + " 2>/dev/null").c_str()))
        GTEST_SKIP() << "no tmpfs mount here";
    const fs::path file = small / "Kvex.db";
    createTaskFile(file, {{"earlier", 1, 1, {}}});
    // 700 KiB of filler plus the 400 KiB picture exceeds the 1 MiB mount, while the picture fits
    // once the filler is gone.
    writeFile(small / "filler", std::string(700 << 10, 'f'));
    TTable table;
    table.setTableName(file.string());
    table.Open();
    table.Insert();
    table.Kvex().setAsString("pending");
    TMemoryStream picture;
    picture.Write(std::string(400 << 10, 'p'));
    table.Dec().LoadFromStream(picture);
    try {
        table.Post();
        ADD_FAILURE() << "the post cannot fit";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("disk is full"));
    }
    // The failed Post must leave the record in insert state with its values, because the second
    // Post below repeats it without setting anything again.
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(table.Kvex().AsString(), "pending");
    EXPECT_EQ(RawDb(file).scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(RawDb(file).scalar("SELECT group_concat(Kvex) FROM Kvex"), "earlier");
    fs::remove(small / "filler");
    table.Post();
    EXPECT_EQ(RawDb(file).scalar("SELECT group_concat(Kvex) FROM Kvex"), "earlier,pending");
    // An open database file would keep the mount busy, so the table is closed before umount.
    table.Close();
    std::system(("umount " + small.string()).c_str());
}

// Each row: a file that is not a plain file of a size the engine could store, made in the test's
// folder, whether the picture is loaded from it or saved to it, and the reason of the refusal.
struct SpecialFileCase {
    const char* name;
    std::function<std::string(const fs::path& folder)> make;
    bool load;
    std::string reason;
};

void PrintTo(const SpecialFileCase& c, std::ostream* out) {
    *out << c.name;
}

// RobustnessTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SpecialFiles : public RobustnessTest,
                     public ::testing::WithParamInterface<SpecialFileCase> {};

TEST_P(SpecialFiles, AreRefusedAtOnceAndLeftAsTheyAre) {
    const SpecialFileCase& c = GetParam();
    createTaskFile(m_file, {{"a", 1, 1, {}}});
    TTable table;
    table.setTableName(m_file.string());
    table.Open();
    table.Edit();
    const std::string file = c.make(m_folder);
    // Asking for the status does not open the file, so it cannot block on a FIFO.
    const fs::file_status before = fs::status(file);
    const auto sizeBefore = fs::is_regular_file(before) ? fs::file_size(file) : 0;
    // Stays in place if nothing is thrown, which makes the comparison of messages below fail.
    std::string error = "no error";
    try {
        if (c.load)
            table.Dec().LoadFromFile(file);
        else
            table.Dec().SaveToFile(file);
    } catch (const Error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, (c.load ? "Cannot open file \"" : "Cannot create file \"") + file + "\". " +
                         c.reason);
    EXPECT_TRUE(table.Dec().IsNull());
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    EXPECT_EQ(fs::status(file).type(), before.type());
    if (fs::is_regular_file(before)) {
        EXPECT_EQ(fs::file_size(file), sizeBefore);
    }
}

// Opening a FIFO normally waits for the other end, and no process here provides one, so a call
// that did not refuse it would hang.
std::string fifoIn(const fs::path& folder) {
    const std::string fifo = (folder / "fifo").string();
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        ADD_FAILURE() << "no FIFO could be made";
    return fifo;
}

// Larger than the engine's longest value, without taking the space.
std::string sparseIn(const fs::path& folder) {
    const std::string sparse = (folder / "sparse").string();
    writeFile(sparse, "");
    // 1100 MiB is 1,153,433,600 bytes, above SQLite's default limit of 1,000,000,000 for one
    // value; extending the empty file leaves a hole.
    fs::resize_file(sparse, 1100ll << 20);
    return sparse;
}

// Reading /dev/zero never reaches an end, so the load has to be refused by file type, not by
// counting bytes.
INSTANTIATE_TEST_SUITE_P(
    RobustnessTest, SpecialFiles,
    ::testing::Values(SpecialFileCase{"LoadFromDevZero",
                                      [](const fs::path&) { return "/dev/zero"; }, true,
                                      "Not a regular file"},
                      SpecialFileCase{"SaveToDevZero", [](const fs::path&) { return "/dev/zero"; },
                                      false, "Not a regular file"},
                      SpecialFileCase{"LoadFromFifo", fifoIn, true, "Not a regular file"},
                      SpecialFileCase{"SaveToFifo", fifoIn, false, "Not a regular file"},
                      SpecialFileCase{"LoadFromSparseHugeFile", sparseIn, true, "File too large"}),
    kordemon::testing::RowName());

} // namespace
