// The real kvexdb binary on temporary folders, its new collections checked with SQLite directly.
#include "store/Table.h"
#include "store/TextCodec.h"
#include "tests/paradox/KvexdbRun.h"
#include "tests/paradox/OldTasks.h"
#include "tests/paradox/ParadoxBuilder.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>

namespace kordemon::testing {
namespace {

namespace fs = std::filesystem;

// A set, because directory iteration has no fixed order; tests can compare it with a written list.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class ImportCommandTest : public ::testing::Test {
protected:
    fs::path oldTable() const { return m_folder / "Kvex.db"; }
    fs::path newFile() const { return m_folder / "new.db"; }

    // Writes the old table and its blob file afresh before the run, so a test that has altered
    // them on disk must call kvexdb itself. The options follow the two paths.
    Outcome import(const ParadoxFiles& files, std::vector<std::string> options = {}) {
        files.write(oldTable());
        std::vector<std::string> arguments{"import-paradox", oldTable().string(),
                                           newFile().string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return kvexdb(arguments);
    }

    void expectImported(const std::vector<OldRecord>& tasks, CodePage codePage) {
        expectImportedFile(newFile(), tasks, codePage);
    }

    // A refusal means more than exit code 2 and the reason: no new file may exist, nor any name
    // containing "kvexdb-import" in the folder. The run must have targeted newFile().
    void expectRefused(const Outcome& run, const std::string& reason) {
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(newFile()));
        for (const std::string& name : namesIn(m_folder.path()))
            EXPECT_EQ(name.find("kvexdb-import"), std::string::npos) << "left behind: " << name;
    }

    TemporaryFolder m_folder;
};

TEST_F(ImportCommandTest, ImportsEveryTaskFieldForFieldAndLeavesTheOldTableAlone) {
    const std::vector<OldRecord> tasks = sampleOldTasks();
    const ParadoxFiles files = buildParadoxTable(tasks);
    const Outcome run = import(files);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    expectImported(tasks, CodePage::Windows1251);
    EXPECT_NE(run.output.find("Перенесено задач: 26"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("С рисунками: 11, байт в рисунках: 242668"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("cp1251 (по языковому драйверу"), std::string::npos) << run.output;
    // Compared with the bytes that were built, so any write to the old files would show.
    EXPECT_EQ(readFile(oldTable()), files.table);
    EXPECT_EQ(readFile(m_folder / "Kvex.MB"), files.blobs);
    // The exact list also rules out lock, journal or temporary files left beside the tables.
    EXPECT_EQ(namesIn(m_folder.path()), (std::set<std::string>{"Kvex.db", "Kvex.MB", "new.db"}));
    // The mode any new file gets under the test's umask, not the private one of a temporary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can be read only by setting it, hence the two calls above, the second of which puts
    // it back. With a mask of 022 the expected mode is 0644.
    EXPECT_EQ(fs::status(newFile()).permissions(),
              static_cast<fs::perms>(0666 & ~mask) & fs::perms::mask);
}

// The import is checked through the program's own table class here, not by direct queries.
TEST_F(ImportCommandTest, TheNewFileOpensAsACollection) {
    const std::vector<OldRecord> tasks = sampleOldTasks();
    ASSERT_EQ(import(buildParadoxTable(tasks)).exitCode, 0);
    TTable table;
    table.setTableName(newFile().string());
    table.Open();
    EXPECT_EQ(table.RecordCount(), int(tasks.size()));
    table.Close();
}

TEST_F(ImportCommandTest, FindsTheBlobFileInAnyLetterCase) {
    const std::vector<OldRecord> tasks = sampleOldTasks();
    const ParadoxFiles files = buildParadoxTable(tasks);
    // Written under a lower-case name. import() is not used, because it would write the files
    // again under the default name.
    files.write(oldTable(), "kvex.mb");
    const Outcome run = kvexdb({"import-paradox", oldTable().string(), newFile().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    expectImported(tasks, CodePage::Windows1251);
}

struct EncodingCase {
    const char* name;
    // Goes into the old table's header and is also the code page the builder is given for the
    // texts.
    std::uint16_t driverCodePage;
    std::vector<std::string> options;
    CodePage expected;
    // A part of the output that names both the code page and the reason it was chosen.
    const char* said;
};

void PrintTo(const EncodingCase& c, std::ostream* out) {
    *out << c.name;
}

class EncodingTest : public ImportCommandTest,
                     public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, ReadsTextsInTheChosenCodePage) {
    const std::vector<OldRecord> tasks = sampleOldTasks();
    // The tasks stay the same in each case; the layout and the options are what vary.
    ParadoxLayout layout;
    layout.codePage = GetParam().driverCodePage;
    const Outcome run = import(buildParadoxTable(tasks, layout), GetParam().options);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    expectImported(tasks, GetParam().expected);
    EXPECT_NE(run.output.find(GetParam().said), std::string::npos) << run.output;
}

// Three ways to settle the code page: the header's own, Windows-1251 when the header names one
// without Cyrillic, and the --encoding option, which wins even over a header that says 1251.
INSTANTIATE_TEST_SUITE_P(
    Paradox, EncodingTest,
    ::testing::Values(
        EncodingCase{"DriverCp866", 866, {}, CodePage::Cp866, "cp866 (по языковому драйверу"},
        EncodingCase{
            "DriverWithoutCyrillic", 437, {}, CodePage::Windows1251, "cp1251 (языковой драйвер"},
        EncodingCase{"OptionOverridesDriver",
                     1251,
                     {"--encoding", "cp866"},
                     CodePage::Cp866,
                     "cp866 (задана --encoding)"}),
    kordemon::testing::RowName());

TEST_F(ImportCommandTest, ImportsWhatTheChainHoldsAndSaysWhenTheHeaderDisagrees) {
    const std::vector<OldRecord> tasks = sampleOldTasks();
    ParadoxLayout layout;
    layout.rebuildNeeded = true;
    // The header claims 30 tasks while the block chain holds 26. The chain is believed, and the
    // difference is reported without failing the import.
    layout.declaredRecords = 30;
    const Outcome run = import(buildParadoxTable(tasks, layout));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    expectImported(tasks, CodePage::Windows1251);
    EXPECT_NE(run.output.find("помечена для перестройки"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("указано задач: 30, в цепочке блоков найдено: 26"), std::string::npos)
        << run.output;
}

TEST_F(ImportCommandTest, KeepsOldNumbersAndNumbersMissingOrRepeatedIdsAfterThem) {
    ParadoxLayout layout;
    // New numbers start after this one: the first 5 and the 7 are kept, the second 5 becomes 21
    // and the task without a number 22.
    layout.lastAutoInc = 20;
    const Outcome run = import(buildParadoxTable(
        {{5, "a", 1, 1, {}}, {5, "b", 1, 1, {}}, {std::nullopt, "c", 1, 1, {}}, {7, "d", 1, 1, {}}},
        layout));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    RawDb db(newFile());
    // ID || Kvex joins number and text, so "21b" shows at once which task got which number.
    EXPECT_EQ(db.column("SELECT ID || Kvex FROM Kvex ORDER BY ID"),
              (std::vector<std::string>{"5a", "7d", "21b", "22c"}));
    // SQLite's AUTOINCREMENT goes on from this value, so it has to cover the numbers just given
    // out.
    EXPECT_EQ(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'Kvex'"), "22");
    EXPECT_NE(run.output.find("получили новые номера, таких задач: 2"), std::string::npos)
        << run.output;
}

TEST_F(ImportCommandTest, NewTasksDoNotTakeNumbersOfTasksDeletedInTheOldProgram) {
    ParadoxLayout layout;
    // The highest number left is 3, but the old program had already reached 40.
    layout.lastAutoInc = 40;
    ASSERT_EQ(import(buildParadoxTable({{3, "a", 1, 1, {}}}, layout)).exitCode, 0);
    RawDb db(newFile());
    // Leaves out ID so that SQLite picks it: 41, where counting on from the highest task would
    // have given 4.
    db.exec("INSERT INTO Kvex (Kvex) VALUES ('new')");
    EXPECT_EQ(db.scalar("SELECT max(ID) FROM Kvex"), "41");
}

struct CommandRefusal {
    const char* name;
    // Spoils the files after a good pair has been written. It is a plain function pointer, so the
    // lambdas in the table must not capture anything.
    void (*prepare)(ParadoxFiles& files, const fs::path& folder);
    const char* reason;
};

void PrintTo(const CommandRefusal& c, std::ostream* out) {
    *out << c.name;
}

class CommandRefusalTest : public ImportCommandTest,
                           public ::testing::WithParamInterface<CommandRefusal> {};

TEST_P(CommandRefusalTest, ExitsWithTwoAndWritesNothing) {
    ParadoxFiles files = buildParadoxTable(sampleOldTasks());
    files.write(oldTable());
    GetParam().prepare(files, m_folder.path());
    // Read after prepare, which in some cases replaces the table itself; the comparison is with
    // what the command was given.
    const std::string oldBytes = readFile(oldTable());
    // Not import(), which would write the files again over what prepare has done.
    const Outcome run = kvexdb({"import-paradox", oldTable().string(), newFile().string()});
    expectRefused(run, GetParam().reason);
    EXPECT_EQ(readFile(oldTable()), oldBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Paradox, CommandRefusalTest,
    ::testing::Values(
        CommandRefusal{"Encrypted",
                       [](ParadoxFiles&, const fs::path& folder) {
                           ParadoxLayout layout;
                           layout.encrypted = true;
                           buildParadoxTable(sampleOldTasks(), layout).write(folder / "Kvex.db");
                       },
                       "Kvex.db: таблица защищена паролем"},
        CommandRefusal{"FieldMissing",
                       [](ParadoxFiles&, const fs::path& folder) {
                           ParadoxLayout layout;
                           // A complete list of fields except for Level. No records are needed,
                           // since the refusal comes from the header.
                           layout.fields = {{"ID", 0x16, 4}, {"Kvex", 0x0C, 11}, {"Dec", 0x10, 10}};
                           buildParadoxTable({}, layout).write(folder / "Kvex.db");
                       },
                       "в таблице нет поля Level"},
        CommandRefusal{
            "BlobFileMissing",
            [](ParadoxFiles&, const fs::path& folder) { fs::remove(folder / "Kvex.MB"); },
            "рядом с таблицей нет файла текстов и рисунков Kvex.MB"},
        // Refused before it is read: a FIFO would hold the import for ever.
        CommandRefusal{"BlobFileIsAFifo",
                       [](ParadoxFiles&, const fs::path& folder) {
                           // The name must be free first: mkfifo fails on an existing one.
                           fs::remove(folder / "Kvex.MB");
                           ASSERT_EQ(::mkfifo((folder / "Kvex.MB").c_str(), 0600), 0);
                       },
                       "Kvex.MB — это именованный канал (FIFO)"},
        CommandRefusal{"BlobFileIsADevice",
                       [](ParadoxFiles&, const fs::path& folder) {
                           fs::remove(folder / "Kvex.MB");
                           // The link is followed to what it leads to. A device like this one
                           // never reaches an end, so reading it whole would not finish.
                           fs::create_symlink("/dev/zero", folder / "Kvex.MB");
                       },
                       "Kvex.MB — это устройство"},
        CommandRefusal{"BlobFileIsAFolder",
                       [](ParadoxFiles&, const fs::path& folder) {
                           fs::remove(folder / "Kvex.MB");
                           // The folder's name is in lower case, and the message repeats it as
                           // found on disk rather than the usual spelling.
                           fs::create_directory(folder / "kvex.mb");
                       },
                       "kvex.mb — это папка"},
        CommandRefusal{"BlobFileDamaged",
                       [](ParadoxFiles& files, const fs::path& folder) {
                           // Keeps only the start of the blob file, so records still refer to
                           // texts and pictures beyond its end.
                           writeFile(folder / "Kvex.MB", files.blobs.substr(0, 12288));
                       },
                       "ссылка на текст или рисунок повреждена, задача"},
        CommandRefusal{"TableTruncated",
                       [](ParadoxFiles& files, const fs::path& folder) {
                           writeFile(folder / "Kvex.db", files.table.substr(0, 2100));
                       },
                       "файл обрезан"},
        CommandRefusal{"NotATable",
                       [](ParadoxFiles&, const fs::path& folder) {
                           writeFile(folder / "Kvex.db", "SQLite format 3");
                       },
                       "это не таблица Paradox"}),
    kordemon::testing::RowName());

// Makes the picture's blob declare a length it does not have: the record and the blob's own
// header both say `length`, and the blob file grows (sparsely) to hold that many bytes.
void declarePictureLength(ParadoxFiles& files, const std::string& picture, std::uint32_t length,
                          const fs::path& blobFile) {
    // The bytes between the start of the blob's block and its data.
    constexpr std::size_t singleBlobHeader = 9;
    const std::size_t data = files.blobs.find(picture);
    ASSERT_NE(data, std::string::npos);
    const std::size_t blockAt = data - singleBlobHeader;
    // Rebuilds the eight bytes by which the record refers to the picture, in order to find them in
    // the table: four for the place, four for the length.
    std::string reference(8, '\0');
    // The low byte of the place is 0xFF and the rest is the block's offset: a block at 0x3000 is
    // stored as 0x30FF, little-endian.
    paradox_builder::putLe(reference, 0, static_cast<std::uint32_t>(blockAt) | 0xFF, 4);
    paradox_builder::putLe(reference, 4, static_cast<std::uint32_t>(picture.size()), 4);
    const std::size_t referenceAt = files.table.find(reference);
    ASSERT_NE(referenceAt, std::string::npos);
    // Both lengths have to change together, or the import could refuse the file because they
    // disagree and not because of the size.
    paradox_builder::putLe(files.table, referenceAt + 4, length, 4);
    paradox_builder::putLe(files.blobs, blockAt + 3, length, 4);
    // Must come before the resize, as it writes the blob file too and would undo the growth.
    files.write(blobFile.parent_path() / "Kvex.db");
    fs::resize_file(blobFile, blockAt + singleBlobHeader + length);
}

TEST_F(ImportCommandTest, RefusesABlobLongerThanTheCollectionHoldsBeforeReadingIt) {
    // A long run of one letter, so that its place in the blob file can be found by searching for
    // it.
    const std::string picture(5000, 'P');
    ParadoxFiles files = buildParadoxTable({{3, "a", 1, 1, {}}, {7, "b", 1, 1, picture}});
    const std::uint32_t declared = 1'200'000'000; // beyond SQLite's limit of 10^9 bytes
    declarePictureLength(files, picture, declared, m_folder / "Kvex.MB");
    const Outcome run = kvexdb({"import-paradox", oldTable().string(), newFile().string()});
    expectRefused(run, "задача 7: текст или рисунок длиной 1200000000 байт, а коллекция вмещает "
                       "не больше 1000000000 байт");
    // ru_maxrss for children is the largest of any child waited for so far, in kilobytes on Linux.
    // Earlier runs in this process count too, so the limit has to hold for them as well.
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    // Some 300 MB, well under the 1.2 GB that reading or reserving the declared length would take.
    const long mostKilobytes = 300'000; // kvexdb itself takes a few tens of megabytes
    EXPECT_LT(children.ru_maxrss, mostKilobytes) << "the declared length was allocated";
}

TEST_F(ImportCommandTest, NeverReplacesAnExistingFile) {
    writeFile(newFile(), "mine");
    const Outcome run = import(buildParadoxTable(sampleOldTasks()));
    // Checked by hand, because expectRefused demands that the new file does not exist.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("файл уже есть"), std::string::npos) << run.output;
    EXPECT_EQ(readFile(newFile()), "mine");
}

TEST_F(ImportCommandTest, WrongArgumentsShowTheUsage) {
    // A missing second path, an encoding that is not known, and --encoding without its value. None
    // of the named files exists, so the arguments must be judged before any file is opened.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"import-paradox", "only.db"},
             {"import-paradox", "a.db", "b.db", "--encoding", "koi8r"},
             {"import-paradox", "a.db", "b.db", "--encoding"}}) {
        const Outcome run = kvexdb(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find("import-paradox OLD.db NEW.db"), std::string::npos);
    }
}

} // namespace
} // namespace kordemon::testing
