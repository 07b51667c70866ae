/*
 * Checks the command line in two layers. Parser tests hand small grammars to parseCommandLine and
 * compare the result, flattened to one string by shown, or the text of the UsageError. The
 * KvexdbLine tests build a folder of sample files, call runKvexdb inside the test process and
 * compare exit code, stdout and stderr. Two tables drive the parameterized tests, one row per
 * command line. A fixture test changes the environment and the working directory of the whole
 * process, so SetUp has to run before any command does.
 */
#include "tools/CommandLine.h"
#include "store/Trash.h"
#include "store/Usage.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"
#include "tools/Command.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kordemon::kvexdb {
namespace {

using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;
using kordemon::testing::writeFile;

// The second field says whether the option takes a value and the third is a short spelling. An
// option given as -o is recorded under its long name, so the rows below expect --output for both.
constexpr std::array sheetLike{OptionRule{"--level"}, OptionRule{"--empty", false},
                               OptionRule{"--output", true, "-o"}};
// Operand names serve as the words a refusal quotes, as in «не хватает аргумента ФАЙЛ»; their
// number is how many operands the grammar expects.
constexpr std::array fileOperand{std::string_view("ФАЙЛ")};
constexpr std::array fileAndNumbers{std::string_view("ФАЙЛ"), std::string_view("N")};

// Flattens a parse so that one string comparison covers all of it: operands in brackets first,
// then options in the order given. {"--empty", "--level", "3", "a.db"} becomes "[a.db] --empty=
// --level=3". Where an operand stood among the options is lost, which lets rows with different
// orders share one form.
std::string shown(const CommandLine& line) {
    std::string text;
    for (std::string_view operand : line.operands)
        text += "[" + std::string(operand) + "]";
    for (const GivenOption& option : line.options)
        text += " " + std::string(option.name) + "=" + std::string(option.value);
    return text;
}

struct GrammarCase {
    const char* name;
    std::vector<std::string_view> arguments;
    std::string parsed; // operands, then options; empty when refused
    // The exact message of the expected UsageError. Left at its empty default, it means the row
    // must be accepted.
    std::string refusal = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GrammarCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const GrammarCase& given, std::ostream* out) {
    *out << given.name;
}

class Grammars : public ::testing::TestWithParam<GrammarCase> {};

// One body serves both kinds of row. An accepted line must match parsed and have no refusal; a
// refused one must throw UsageError with exactly the expected text. A row that should be refused
// but parses fails at the emptiness check, and any other exception type escapes the handler and
// fails the test.
TEST_P(Grammars, ReadsEveryCommandLineOneWay) {
    const GrammarCase& given = GetParam();
    try {
        // The remaining Grammar fields keep their defaults, so the single operand is required and
        // may not repeat: no file and two files are both refused in the rows below.
        const CommandLine line = parseCommandLine({sheetLike, fileOperand}, given.arguments);
        EXPECT_EQ(shown(line), given.parsed);
        EXPECT_TRUE(given.refusal.empty()) << "accepted";
    } catch (const UsageError& e) {
        // The right side is a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(e.what(), given.refusal);
    }
}

// Rows worth knowing before changing the parser: a value is split at the first equals sign, so
// --output=x=y.pdf gives x=y.pdf; an option that needs a value takes the next argument even if it
// looks like an option, so --output -o yields -o; "--" itself is dropped and what follows is an
// operand; -o and --output count as the same option when repeats are looked for.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Grammars,
    ::testing::Values(
        GrammarCase{"optionsAfterFile",
                    {"a.db", "--level", "3", "-o", "s.pdf"},
                    "[a.db] --level=3 --output=s.pdf"},
        GrammarCase{
            "optionsBeforeFile", {"--empty", "--level", "3", "a.db"}, "[a.db] --empty= --level=3"},
        GrammarCase{"valueAfterEquals",
                    {"--level=2-4", "a.db", "--output=x=y.pdf"},
                    "[a.db] --level=2-4 --output=x=y.pdf"},
        GrammarCase{"valueThatLooksLikeAnOption", {"a.db", "--output", "-o"}, "[a.db] --output=-o"},
        GrammarCase{"doubleDashEndsOptions", {"--", "--level"}, "[--level]"},
        GrammarCase{"singleDashIsAFile", {"-"}, "[-]"},
        GrammarCase{"typo", {"a.db", "--levle", "3"}, "", "неизвестный параметр «--levle»"},
        GrammarCase{
            "unknownWithValue", {"a.db", "--levle=3"}, "", "неизвестный параметр «--levle»"},
        GrammarCase{"shortUnknown", {"-x", "a.db"}, "", "неизвестный параметр «-x»"},
        GrammarCase{"valueMissing", {"a.db", "--level"}, "", "после --level нужно значение"},
        GrammarCase{"valueOnAFlag",
                    {"a.db", "--empty=yes"},
                    "",
                    "у параметра не бывает значения: «--empty=yes»"},
        GrammarCase{"repeated",
                    {"a.db", "-o", "a.pdf", "--output", "b.pdf"},
                    "",
                    "параметр --output указан дважды"},
        GrammarCase{"fileMissing", {"--level", "3"}, "", "не хватает аргумента ФАЙЛ"},
        GrammarCase{"fileTooMany", {"a.db", "b.db"}, "", "лишний аргумент «b.db»"}),
    kordemon::testing::RowName());

// With two operand names and the last one optional, one or two operands pass, while none and three
// are refused.
TEST(CommandLine, AnOptionalLastOperandMayBeLeftOut) {
    // The third field lets the last operand repeat and the fourth lets it be left out; here only
    // the second of these is on.
    const Grammar grammar{{}, fileAndNumbers, false, true};
    EXPECT_EQ(shown(parseCommandLine(grammar, std::vector<std::string_view>{"a.db"})), "[a.db]");
    EXPECT_EQ(shown(parseCommandLine(grammar, std::vector<std::string_view>{"a.db", "1"})),
              "[a.db][1]");
    for (const std::vector<std::string_view>& refused :
         {std::vector<std::string_view>{}, std::vector<std::string_view>{"a.db", "1", "2"}})
        EXPECT_THROW(parseCommandLine(grammar, refused), UsageError);
}

// Repeating sets no upper limit but keeps the lower one: "1" and "2" both go to N, while "a.db"
// alone fills ФАЙЛ and leaves N without a value.
TEST(CommandLine, LastOperandMayRepeatButMustComeOnce) {
    const Grammar grammar{{}, fileAndNumbers, true};
    EXPECT_EQ(shown(parseCommandLine(grammar, std::vector<std::string_view>{"a.db", "1", "2"})),
              "[a.db][1][2]");
    try {
        parseCommandLine(grammar, std::vector<std::string_view>{"a.db"});
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        // Both sides are C strings here, so EXPECT_STREQ is needed to compare text; EXPECT_EQ
        // would compare addresses.
        EXPECT_STREQ(e.what(), "не хватает аргумента N");
    }
}

TEST(CommandLine, ARepeatingOptionKeepsEveryValueInOrder) {
    // The fourth field allows the option more than once, and the empty third one gives it no short
    // spelling. --answer keeps the default and stays a single option.
    constexpr std::array tagging{OptionRule{"--tag", true, {}, true}, OptionRule{"--answer"}};
    const CommandLine line = parseCommandLine(
        {tagging, fileOperand}, std::vector<std::string_view>{"--tag", "a", "f.db", "--tag=b",
                                                              "--answer", "1", "--tag", "a"});
    // The separate and the equals form feed the same list, options and operands in between do not
    // break it, and the second "a" is kept and not merged with the first.
    EXPECT_EQ(line.values("--tag"), (std::vector<std::string_view>{"a", "b", "a"}));
    EXPECT_EQ(line.values("--answer"), std::vector<std::string_view>{"1"});
}

// Whole kvexdb command lines, run in process: the exit code, and what stderr says.
class KvexdbLine : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so a test that sets LANG for itself does not carry it
    // into the next one. LC_ALL and LC_MESSAGES outrank LANG and are removed to let LANG decide
    // the language. The fixed XDG_DATA_HOME makes the path in the missingKvexHere row predictable.
    void SetUp() override {
        // The only task, which gets ID 1. The 2 is its level, and the 1 after it is listed as
        // «геометрия, 7 класс»; a 2 in that place is listed as 8 класс.
        createTaskFile(folder / "a.db", {{"Найдите угол.", 2, 1, std::nullopt}});
        // This and the next two entries are three ways not to be a collection: no SQLite file, a
        // SQLite file without the table Kvex, and a folder. Each has its own message in the table
        // below.
        writeFile(folder / "notes.txt", "не база данных\n");
        RawDb(folder / "other.db").exec("CREATE TABLE Pupils (Name TEXT)");
        std::filesystem::create_directory(folder / "folder.db");
        ::setenv("LANG", "ru_RU.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("XDG_DATA_HOME", "/srv/teacher", 1);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        // The tests name files relatively, as in "a.db", and those names resolve against this
        // folder. A failed assertion in SetUp keeps the test body from running in the wrong place.
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    }
    // Leaves the folder before the fixture and its folder member are destroyed, so the process is
    // not standing in it at that moment.
    void TearDown() override { std::filesystem::current_path("/"); }

    struct Result {
        int exitCode;
        std::string out;
        std::string err;
    };

    // Runs one command line with both streams captured. The arguments are views, so the strings
    // behind them must live until the call returns; a temporary in the calling expression does.
    Result run(std::vector<std::string_view> arguments) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int exitCode = runKvexdb(arguments);
        // std::cout may still hold text in its buffer, and whatever is not flushed before the
        // capture ends would be missing from the result.
        std::cout.flush();
        std::string out = ::testing::internal::GetCapturedStdout();
        return {exitCode, out, ::testing::internal::GetCapturedStderr()};
    }

    // GoogleTest builds a new fixture object for each test, so no test sees files that another one
    // changed.
    TemporaryFolder folder;
};

struct LineCase {
    const char* name;
    std::vector<std::string_view> arguments;
    int exitCode;
    std::vector<std::string> said; // parts of stderr, in order
};

void PrintTo(const LineCase& given, std::ostream* out) {
    *out << given.name;
}

// KvexdbLine already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KvexdbLines : public KvexdbLine, public ::testing::WithParamInterface<LineCase> {};

// A row with no expected parts still checks the exit code and that the whole help stayed away.
TEST_P(KvexdbLines, SayWhatIsWrongAndOnlyThatCommandsUsage) {
    const Result result = run(GetParam().arguments);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    std::size_t from = 0;
    for (const std::string& part : GetParam().said) {
        const std::size_t at = result.err.find(part, from);
        // Fatal on a miss, because the next search would otherwise start from a position computed
        // from npos.
        ASSERT_NE(at, std::string::npos) << "«" << part << "» not in:\n" << result.err;
        // The next search starts behind this match, so parts must appear in the order listed and
        // may not overlap. In the typo row the usage text counts only if it follows «--levle».
        from = at + part.size();
    }
    // «Команды:» stands for the help on all commands. A mistake within one command must not bring
    // it up.
    EXPECT_EQ(result.err.find("Команды:"), std::string::npos) << "the whole help was printed";
}

// Runs on into the second line on purpose: a match shows that the description of the choice
// follows the usage line directly.
const std::string listUsage = "использование: kvexdb list ФАЙЛ [выбор]\n  выбор: --level";
const std::string exportUsage = "kvexdb export [--format collection|moodle-xml] ФАЙЛ [выбор] "
                                "НОВЫЙ|-o НОВЫЙ\n  выбор: --level";

// The rows that stop expect exit code 2; optionsAnywhere and answerTags expect 0. Parts ending in
// a newline also pin where the message ends. mergeItself spells one file two ways, "a.db" and
// "./a.db", so comparing the names as text would not be enough. answerTags removes a tag "c" that
// the task never had, which is no error.
INSTANTIATE_TEST_SUITE_P(
    Kvexdb, KvexdbLines,
    ::testing::Values(
        LineCase{"noCommand", {}, 2, {"не указана команда", "kvexdb init [--sample] ФАЙЛ"}},
        LineCase{"unknownCommand",
                 {"lsit", "a.db"},
                 2,
                 {"неизвестная команда «lsit»", "kvexdb check [--repair] ФАЙЛ"}},
        LineCase{"typo", {"list", "a.db", "--levle", "3"}, 2, {"«--levle»", listUsage}},
        LineCase{"sheetWithoutOutput",
                 {"sheet", "a.db", "--level", "2"},
                 2,
                 {"не указан файл листа", "kvexdb sheet ФАЙЛ [выбор] -o"}},
        LineCase{"olderThanAlone",
                 {"trash", "--older-than", "3", "a.db"},
                 2,
                 {"только вместе с --empty", "kvexdb trash ФАЙЛ"}},
        LineCase{"badEncoding",
                 {"import-paradox", "old.db", "new.db", "--encoding", "koi8"},
                 2,
                 {"«koi8»", "kvexdb import-paradox"}},
        LineCase{"missing", {"list", "gone.db"}, 2, {"kvexdb: файл gone.db не найден\n"}},
        LineCase{"missingKvexHere",
                 {"trash", "Kvex.db"},
                 2,
                 {"файл Kvex.db не найден в этой папке", "/srv/teacher/kordemon/Kvex.db"}},
        LineCase{
            "missingForBackup", {"backup", "--daily", "gone.db"}, 2, {"файл gone.db не найден"}},
        LineCase{"missingForCheck", {"check", "gone.db"}, 2, {"файл gone.db не найден"}},
        LineCase{"notADatabase",
                 {"restore", "notes.txt", "1"},
                 2,
                 {"notes.txt — не коллекция задач: это не файл базы данных SQLite"}},
        LineCase{"noTaskTable",
                 {"list", "other.db"},
                 2,
                 {"other.db — не коллекция задач: в файле нет таблицы Kvex"}},
        LineCase{"folder", {"trash", "folder.db"}, 2, {"folder.db — это папка"}},
        LineCase{"mergeWithoutSource",
                 {"merge", "a.db"},
                 2,
                 {"не хватает аргумента ИСТОЧНИК", "kvexdb merge ФАЙЛ ИСТОЧНИК\n"}},
        LineCase{"mergeItself", {"merge", "a.db", "./a.db"}, 2, {"./a.db — это сама коллекция"}},
        LineCase{"exportTypo",
                 {"export", "a.db", "b.db", "--levle", "2"},
                 2,
                 {"«--levle»", exportUsage}},
        LineCase{"exportWithoutOutput",
                 {"export", "--format", "moodle-xml", "a.db"},
                 2,
                 {"не указан файл для записи", exportUsage}},
        LineCase{"exportOutputTwice",
                 {"export", "a.db", "b.db", "-o", "c.db"},
                 2,
                 {"указан дважды", exportUsage}},
        LineCase{"exportUnknownFormat",
                 {"export", "--format", "gift", "a.db", "-o", "b.txt"},
                 2,
                 {"--format ждёт collection"}},
        LineCase{"moodleOverCollection",
                 {"export", "--format", "moodle-xml", "a.db", "-o", "a.db"},
                 2,
                 {"это сама коллекция"}},
        LineCase{"exportOverCollection", {"export", "a.db", "a.db"}, 2, {"a.db: файл уже есть"}},
        LineCase{"optionsAnywhere", {"list", "--level=2", "a.db"}, 0, {}},
        LineCase{"answerWithoutId",
                 {"answer", "a.db"},
                 2,
                 {"не хватает аргумента ID", "kvexdb answer ФАЙЛ ID [--answer ТЕКСТ]"}},
        LineCase{"answerBadId",
                 {"answer", "a.db", "1x"},
                 2,
                 {"ID задачи — целое число больше нуля, а не «1x»", "kvexdb answer ФАЙЛ ID"}},
        LineCase{"answerNoTask",
                 {"answer", "a.db", "9"},
                 2,
                 {"kvexdb: в коллекции нет задачи с ID 9\n"}},
        LineCase{"answerTwice",
                 {"answer", "a.db", "1", "--answer", "1", "--answer=2"},
                 2,
                 {"параметр --answer указан дважды", "kvexdb answer ФАЙЛ ID"}},
        LineCase{"answerEmptyTag",
                 {"answer", "a.db", "1", "--tag", "x", "--tag", " "},
                 2,
                 {"kvexdb: метка не может быть пустой\n"}},
        LineCase{"answerTags",
                 {"answer", "--tag", "a", "a.db", "1", "--tag=b", "--untag", "a", "--untag", "c"},
                 0,
                 {}},
        LineCase{"answerMissingFile", {"answer", "gone.db", "1"}, 2, {"файл gone.db не найден"}},
        LineCase{"repairTakesNoValue",
                 {"check", "--repair=yes", "a.db"},
                 2,
                 {"«--repair=yes»", "kvexdb check [--repair] ФАЙЛ"}}),
    kordemon::testing::RowName());

// Only the usage block follows the locale. The complaint above it stays Russian, while ФАЙЛ turns
// into FILE.
TEST_F(KvexdbLine, UsageIsEnglishUnderTheCLocale) {
    ::setenv("LANG", "C", 1);
    const Result result = run({"init", "a.db", "b.db"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("лишний аргумент «b.db»\nusage: kvexdb init [--sample] FILE\n"),
              std::string::npos)
        << result.err;
}

TEST_F(KvexdbLine, SheetSaysWhereItWroteHowManyVariantsAndTasks) {
    // The path string is a temporary that lasts to the end of this statement, long enough for the
    // view passed to run.
    const Result result =
        run({"sheet", "a.db", "--variants=2", "-o", (folder / "s.pdf").c_str(), "--title", "К"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The collection has one task and two variants are asked for, so the count of 2 tasks runs
    // over both variants.
    EXPECT_EQ(result.out,
              "Лист записан: " + (folder / "s.pdf").string() + " (вариантов: 2, задач: 2)\n");
}

TEST_F(KvexdbLine, ListSearchFindsOtherWordFormsAndSaysWhatIsWrongWithAQuery) {
    // Becomes task 2. The line break inside the wording has to come out as a single space, since
    // each task is listed on one line.
    RawDb(folder / "a.db").insert({"Углы треугольника равны.\r\nНайдите их.", 3, 2, std::nullopt});
    Result result = run({"list", "a.db", "--search", "ТРЕУГОЛЬНИКИ"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "2\t3\tгеометрия, 8 класс\tУглы треугольника равны. Найдите их.\n");
    // Both wordings contain «Найдите», so it is --level that leaves task 1 alone in the result.
    result = run({"list", "a.db", "--search", "найдите", "--level", "2"});
    EXPECT_EQ(result.out, "1\t2\tгеометрия, 7 класс\tНайдите угол.\n");
    result = run({"list", "a.db", "--search", "\"угол"});
    EXPECT_EQ(result.exitCode, 2);
    // The whole of stderr is compared: a malformed query gets one line naming the option, without
    // the usage text.
    EXPECT_EQ(result.err, "kvexdb: --search: в запросе не закрыта кавычка\n");
}

// The engine sorts the tasks out: words in any case, a level that is no number read as 0, and an
// --id that the other options leave out is no missing task.
TEST_F(KvexdbLine, ListChoosesTasksInTheEngineAsTheChoiceSays) {
    {
        // The inner block ends this connection before the command opens the same file.
        RawDb db(folder / "a.db");
        db.insert({"Треугольник ABC равнобедренный.", 3, 2, std::nullopt});
        db.insert({"Второй ТРЕУГОЛЬНИК.", std::nullopt, 1, std::nullopt});
    }
    Result result = run({"list", "a.db", "--text", "треугольник"});
    EXPECT_EQ(result.out, "2\t3\tгеометрия, 8 класс\tТреугольник ABC равнобедренный.\n"
                          "3\t0\tгеометрия, 7 класс\tВторой ТРЕУГОЛЬНИК.\n");
    result = run({"list", "a.db", "--level", "0"});
    EXPECT_EQ(result.out, "3\t0\tгеометрия, 7 класс\tВторой ТРЕУГОЛЬНИК.\n");
    // The output follows the order of the --id list, 3 before 1. Task 2 exists but has level 3,
    // outside 0-2, so it is dropped silently; 99 does not exist and is the only ID named on
    // stderr.
    result = run({"list", "a.db", "--id", "3,1,2,99", "--level", "0-2"});
    EXPECT_EQ(result.out, "3\t0\tгеометрия, 7 класс\tВторой ТРЕУГОЛЬНИК.\n"
                          "1\t2\tгеометрия, 7 класс\tНайдите угол.\n");
    EXPECT_EQ(result.err, "kvexdb: в коллекции нет задач с ID 99\n");
}

// Sixty characters of the wording, then an ellipsis, wherever the sixtieth ends.
TEST_F(KvexdbLine, ListShowsTheStartOfALongWording) {
    // The closing "y" marks the sixtieth character, so a cut one too early would lose it and show
    // up.
    const std::string sixty = std::string(59, 'x') + "y";
    {
        RawDb db(folder / "a.db");
        // The three wordings put the limit at the end of a word, inside a word and at the end of
        // the text. Only the last, exactly sixty characters long, goes without an ellipsis.
        db.insert({sixty + " and more", 1, 1, std::nullopt});
        db.insert({sixty + "z", 1, 1, std::nullopt});
        db.insert({sixty, 1, 1, std::nullopt});
    }
    const Result result = run({"list", "a.db", "--id", "2,3,4"});
    EXPECT_EQ(result.out, "2\t1\tгеометрия, 7 класс\t" + sixty + "…\n" +
                              "3\t1\tгеометрия, 7 класс\t" + sixty + "…\n" +
                              "4\t1\tгеометрия, 7 класс\t" + sixty + "\n");
}

// The search index follows the trash both ways: the search after the move drops the task from
// the index, so only a catch-up after kvexdb restore can find it again.
TEST_F(KvexdbLine, SearchFollowsATaskIntoTheTrashAndBack) {
    // The task has to be found first, or the empty result after the move would prove nothing.
    ASSERT_EQ(run({"list", "a.db", "--search", "угол"}).out,
              "1\t2\tгеометрия, 7 класс\tНайдите угол.\n");
    {
        RawDb window(folder / "a.db");
        // The move is made inside a transaction opened by the caller; IMMEDIATE takes the write
        // lock at the start and not at the first write.
        window.exec("BEGIN IMMEDIATE");
        ASSERT_EQ(trash::moveToTrash(window.handle(), 1), SQLITE_OK);
        window.exec("COMMIT");
    }
    Result result = run({"list", "a.db", "--search", "угол"});
    // A search that matches nothing ends with exit code 2 and prints nothing to stdout.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    ASSERT_EQ(run({"restore", "a.db", "1"}).exitCode, 0);
    result = run({"list", "a.db", "--search", "угол"});
    // The line equals the one before the move, so the task came back with its ID, level and
    // subject unchanged.
    EXPECT_EQ(result.out, "1\t2\tгеометрия, 7 класс\tНайдите угол.\n") << result.err;
}

TEST_F(KvexdbLine, ExportAndMergeSayWhatTheyDid) {
    Result result = run({"export", "a.db", "b.db", "--level", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Записано задач: 1 в новую коллекцию b.db\n");
    // Spells out the default format and names the output by -o instead of as an operand; both
    // forms must lead to the same export.
    result = run({"export", "--format=collection", "a.db", "--level", "2", "-o", "c.db"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Equal contents mean that nothing differing between two runs, such as a time or the file's
    // own name, may get into an exported collection.
    EXPECT_EQ(kordemon::testing::readFile(folder / "c.db"),
              kordemon::testing::readFile(folder / "b.db"));
    result = run({"export", "--format", "moodle-xml", "a.db", "--id", "1", "-o", "bank.xml"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Записано задач: 1 в банк вопросов Moodle bank.xml\n");
    // Added after the exports, so b.db lacks it. In the merge task 1 is the repeat that is
    // skipped, and task 2 is the one added; its ID is free in b.db, hence 0 new IDs.
    RawDb(folder / "a.db").insert({"Докажите.", 3, 2, std::nullopt});
    result = run({"merge", "b.db", "a.db"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Добавлено задач: 1 (под новыми ID: 0), повторов пропущено: 1\n");
}

TEST_F(KvexdbLine, AnswerShowsAndChangesATasksAnswerSolutionAndTags) {
    Result result = run({"answer", "a.db", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Ответ: нет\nРешение: нет\nМетки: нет\n");
    // Listing, checking and showing an answer are reading commands, so after all three the tables
    // for side data must still not exist.
    ASSERT_EQ(run({"list", "a.db"}).exitCode, 0);
    ASSERT_EQ(run({"check", "a.db"}).exitCode, 0);
    EXPECT_EQ(RawDb(folder / "a.db")
                  .scalar("SELECT count(*) FROM sqlite_schema WHERE name LIKE "
                          "'KvexA%' OR name LIKE 'KvexT%'"),
              "0")
        << "a command that reads made side tables";

    // «углы» and «Углы» count as one tag, shown in the spelling given first. The tags come out
    // sorted, with ОГЭ ahead although it was given later.
    result = run({"answer", "a.db", "1", "--answer", "45°", "--solution", "Сумма углов 180°.",
                  "--tag", "углы", "--tag", "ОГЭ", "--tag", "Углы"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Ответ: 45°\nРешение: Сумма углов 180°.\nМетки: ОГЭ, углы\n");
    // --untag ignores case as well. An empty --answer= clears the answer, while the solution, not
    // mentioned at all, stays.
    result = run({"answer", "a.db", "1", "--untag", "огэ", "--answer="});
    EXPECT_EQ(result.out, "Ответ: нет\nРешение: Сумма углов 180°.\nМетки: углы\n");
}

// A collection with side data lists a mark for an answer, the tags and the day and class of the
// last sheet as three more columns; one without lists as before (the tests above).
TEST_F(KvexdbLine, ListShowsAnswersTagsAndTheLastUseAtTheEndOfALine) {
    RawDb(folder / "a.db").insert({"Докажите.", 3, 2, std::nullopt});
    ASSERT_EQ(
        run({"answer", "a.db", "1", "--answer", "30°", "--tag", "углы", "--tag", "ОГЭ"}).exitCode,
        0);
    {
        using namespace std::chrono;
        Database database((folder / "a.db").string(), Database::Access::ReadWrite);
        // The later sheet is recorded first on purpose: the listing must show 2026-12-01 by date,
        // not the use that was recorded last.
        usage::record(database, {"Контрольная", "8Б", {{2}}},
                      {2026y / December / 1, hh_mm_ss<seconds>(hours(9))});
        usage::record(database, {"Самостоятельная", "", {{2}}},
                      {2026y / November / 20, hh_mm_ss<seconds>(hours(9))});
    }
    const Result result = run({"list", "a.db"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Empty columns keep their tabs, so each line has the same number of columns: task 1 ends in a
    // tab for its missing use, and task 2 has two empty columns before the date.
    EXPECT_EQ(result.out, "1\t2\tгеометрия, 7 класс\tНайдите угол.\tесть\tОГЭ, углы\t\n"
                          "2\t3\tгеометрия, 8 класс\tДокажите.\t\t\t2026-12-01 8Б\n");
}

// Answers and tags whose task another tool deleted are a fault that only --repair mends.
TEST_F(KvexdbLine, CheckFindsSideDataOfTasksGoneAndRepairRemovesIt) {
    EXPECT_EQ(run({"check", "a.db"}).out, "a.db: в порядке; задач: 1, в корзине: 0\n");
    ASSERT_EQ(run({"answer", "a.db", "1", "--tag", "углы"}).exitCode, 0);
    // Deletes the task behind the program's back, which leaves its tag without an owner.
    RawDb(folder / "a.db").exec("DELETE FROM Kvex");
    Result result = run({"check", "a.db"});
    // Exit code 1 reports a fault found in the collection, as distinct from 2 for a command that
    // could not do its work.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "a.db: ответы, метки или записи о листах задач, которых нет в коллекции "
                          "(ID 1); убрать их: kvexdb check --repair a.db\n");
    EXPECT_EQ(run({"check", "a.db"}).exitCode, 1) << "check alone removed them";
    // Repair first says what it removed and then gives the verdict of a check; the plain check at
    // the end shows that the removal was really written.
    result = run({"check", "--repair", "a.db"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "a.db: убраны ответы, метки и записи о листах задач, которых нет в коллекции (ID 1)\n"
              "a.db: в порядке; задач: 0, в корзине: 0\n");
    EXPECT_EQ(run({"check", "a.db"}).exitCode, 0);
}

TEST_F(KvexdbLine, ACollectionBeingWrittenIsCalledBusy) {
    // Has to outlive the command, because the lock is gone once this connection closes.
    RawDb writer(folder / "a.db");
    // With a rollback journal an exclusive transaction keeps even readers out, so a plain list
    // runs into it.
    writer.exec("BEGIN EXCLUSIVE");
    const Result result = run({"list", "a.db"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("коллекция a.db занята"), std::string::npos) << result.err;
}

} // namespace
} // namespace kordemon::kvexdb
