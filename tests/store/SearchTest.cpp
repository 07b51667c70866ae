/*
 * Runs search queries against a small collection file and checks which tasks come back, in what
 * order and with which snippets. The fixture tasks get the IDs 1 to 7 in the order they are
 * listed, and a task a test inserts afterwards is 8; the expected sets rest on that. A query takes
 * two steps: catchUp brings the index in line with the collection, then search answers from the
 * index without being handed the collection. Other tests write to the collection through a raw
 * connection, the window's table or the trash, and check how the index notices.
 */
#include "store/Database.h"
#include "store/SearchIndex.h"
#include "store/Table.h"
#include "store/Trash.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kordemon::search {
namespace {

using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::readFile;
using kordemon::testing::TaskRow;
using kordemon::testing::TemporaryFolder;
using kordemon::testing::writeFile;

// Only the wording differs between tasks, so a hit or a miss comes from the text alone.
TaskRow task(const char* wording) {
    return {wording, 1, 1, std::nullopt};
}

// Seven small tasks with the word forms, letters and signs a teacher writes.
const std::vector<TaskRow> fixture{
    task("Найдите радиус окружности, вписанной в треугольник."),
    task("Докажите, что её диагонали равны."),
    task("Решите уравнение x² - 5x + 6 = 0."),
    task("Вычислите √2 · √8 и π/2."),
    task("Треугольники ABC и DEF подобны."),
    task("Периметр ромба равен 24 см."),
    task("Draw the circles around both triangles."),
};

// The set drops the order of the hits and would fold a repeated one, so ranking is checked on the
// vector of hits itself.
std::set<std::int64_t> idsOf(const std::vector<Hit>& hits) {
    std::set<std::int64_t> ids;
    for (const Hit& hit : hits)
        ids.insert(hit.id);
    return ids;
}

// Each test gets its own folder for both the collection and the cache, so it starts with no index
// file and no state from another test.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        createTaskFile(collectionFile, fixture);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        // Asked for only after XDG_CACHE_HOME is set, because the path is built from that
        // variable; asked earlier, it would lead outside the test's folder.
        indexFile = indexFileFor(collectionFile);
    }
    // The environment belongs to the whole process, so the variable must not go on pointing into a
    // folder made for one test.
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }

    // Opens the index anew on each call, so what it remembers between two calls can only come from
    // its file. The result tells which way it caught up.
    CatchUp catchUp() {
        Database collection(collectionFile.string(), Database::Access::ReadOnly);
        return Index(indexFile.string()).catchUp(collection);
    }

    // Catches up before it asks, so a test may write to the collection and search at once.
    // Brackets as marks make the matched words visible in a snippet.
    std::vector<Hit> search(std::string_view query) {
        Database collection(collectionFile.string(), Database::Access::ReadOnly);
        Index index(indexFile.string());
        index.catchUp(collection);
        return index.search(query, Marks{"[", "]"}, 100);
    }

    // Must stay above collectionFile: members are initialised in the order of declaration, and
    // that path is built from this folder.
    TemporaryFolder folder;
    std::filesystem::path collectionFile = folder / "Kvex.db";
    std::filesystem::path indexFile;
};

// The ids are the whole expected answer; an empty set means that the query is accepted and finds
// nothing, unlike a BadQuery, which must throw.
struct QueryCase {
    const char* name;
    const char* query;
    std::set<std::int64_t> ids;
};

void PrintTo(const QueryCase& given, std::ostream* out) {
    *out << given.name;
}

// SearchTest is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Queries : public SearchTest, public ::testing::WithParamInterface<QueryCase> {};

// Whole sets are compared, so a task found too many fails the case just as a missing one does.
TEST_P(Queries, FindTheTasksThatATeacherMeans) {
    EXPECT_EQ(idsOf(search(GetParam().query)), GetParam().ids) << GetParam().query;
}

// Words side by side must all match: "треугольник радиус" finds task 1 but not 5, which has no
// radius. In the last case NEAR, AND and the brackets are not operators; task 1 has both Russian
// words, yet nothing is found, because the other two count as words to be matched as well.
INSTANTIATE_TEST_SUITE_P(
    Search, Queries,
    ::testing::Values(QueryCase{"otherWordForm", "окружность", {1}}, QueryCase{"eForYo", "ее", {2}},
                      QueryCase{"yoForE", "ЁЁ", {2}},
                      QueryCase{"capitalsAndPlural", "ТРЕУГОЛЬНИК", {1, 5}},
                      QueryCase{"allWordsMustMatch", "треугольник радиус", {1}},
                      QueryCase{"phrase", "\"радиус окружности\"", {1}},
                      QueryCase{"phraseOutOfOrder", "\"окружности радиус\"", {}},
                      QueryCase{"prefix", "треуг*", {1, 5}},
                      QueryCase{"exclusion", "треугольник -подобны", {1}},
                      QueryCase{"either", "окружность OR уравнение", {1, 3}},
                      QueryCase{"eitherInRussian", "ромб ИЛИ диагонал*", {2, 6}},
                      QueryCase{"powerAsTyped", "x^2", {3}}, QueryCase{"superscript", "x²", {3}},
                      QueryCase{"root", "√2", {4}}, QueryCase{"pi", "π", {4}},
                      QueryCase{"number", "24", {6}}, QueryCase{"latinCapitals", "abc", {5}},
                      QueryCase{"englishWordForm", "triangle circle", {7}},
                      QueryCase{"noHit", "параллелограмм", {}},
                      QueryCase{"ftsSyntaxIsText", "NEAR(радиус окружность) AND", {}}),
    kordemon::testing::RowName());

struct BadQuery {
    const char* name;
    const char* query;
    std::string message;
};

void PrintTo(const BadQuery& given, std::ostream* out) {
    *out << given.name;
}

class BadQueries : public SearchTest, public ::testing::WithParamInterface<BadQuery> {};

// Only QueryError is caught, so any other exception, such as one from the database layer, leaves
// the body and fails the test.
TEST_P(BadQueries, AreToldInRussianNeverAsEngineErrors) {
    try {
        search(GetParam().query);
        FAIL() << "accepted";
    } catch (const QueryError& e) {
        EXPECT_EQ(e.what(), GetParam().message);
    }
}

// The messages are compared in full, so rewording one in the product means changing it here too. A
// query of signs alone and an empty one give the same text, as do both misplaced forms of OR.
INSTANTIATE_TEST_SUITE_P(
    Search, BadQueries,
    ::testing::Values(
        BadQuery{"openQuote", "\"радиус окружности", "в запросе не закрыта кавычка"},
        BadQuery{"onlyExcluded", "-окружность",
                 "в запросе только исключённые слова: нужно и слово, которое ищется"},
        BadQuery{"orFirst", "OR окружность", "ИЛИ (OR) должно стоять между двумя словами"},
        BadQuery{"orLast", "окружность ИЛИ", "ИЛИ (OR) должно стоять между двумя словами"},
        BadQuery{"punctuationOnly", "?! …", "в запросе нет слов для поиска"},
        BadQuery{"empty", "", "в запросе нет слов для поиска"}),
    kordemon::testing::RowName());

TEST_F(SearchTest, HitsAreMarkedInASnippetAndTheBestComesFirst) {
    // Becomes task 8. It has the word three times and task 1 has it once, so it must rank first
    // although it was added last.
    RawDb(collectionFile).insert(task("Окружность, окружность и ещё раз окружность."));
    const std::vector<Hit> hits = search("окружность");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, 8);
    EXPECT_EQ(hits[0].snippet, "[Окружность], [окружность] и ещё раз [окружность].");
    EXPECT_EQ(hits[1].snippet, "Найдите радиус [окружности], вписанной в треугольник.");

    // The rarer word weighs more; equal ranks keep the tasks' order.
    std::vector<std::int64_t> order;
    for (const Hit& hit : search("треугольник OR ромб"))
        order.push_back(hit.id);
    // "ромб" stands in one task and "треугольник" in two, which puts 6 ahead of 1 and 5.
    EXPECT_EQ(order, (std::vector<std::int64_t>{6, 1, 5}));

    // Without snippets the same order, however few are asked for; marking only the best keeps
    // every hit in that order, with the snippets the full search makes, for a word and a prefix.
    Database collection(collectionFile.string(), Database::Access::ReadOnly);
    Index index(indexFile.string());
    index.catchUp(collection);
    for (const std::size_t limit : {everyHit, std::size_t(2)}) {
        std::vector<std::int64_t> unmarked;
        for (const Hit& hit : index.search("треугольник OR ромб", std::nullopt, limit))
            unmarked.push_back(hit.id);
        // std::min keeps the end iterator inside order when everyHit is asked for; a limit of 2
        // leaves 6 and 1.
        EXPECT_EQ(unmarked, std::vector<std::int64_t>(
                                order.begin(),
                                order.begin() + std::ptrdiff_t(std::min(limit, order.size()))));
    }
    for (const char* query : {"окружность", "окружн*", "треугольник OR ромб"}) {
        SCOPED_TRACE(query);
        const std::vector<Hit> all = index.search(query, Marks{"[", "]"}, everyHit);
        // With fewer than two hits the loop below would check nothing, and with none best[0] would
        // not exist.
        ASSERT_GE(all.size(), 2u);
        // Here the 1 limits the snippets and not the hits: every hit is returned, and those after
        // the first have an empty snippet.
        const std::vector<Hit> best = index.searchMarkingBest(query, Marks{"[", "]"}, 1);
        ASSERT_EQ(best.size(), all.size());
        EXPECT_EQ(best[0].id, all[0].id);
        EXPECT_EQ(best[0].snippet, all[0].snippet);
        for (std::size_t hit = 1; hit < best.size(); ++hit) {
            EXPECT_EQ(best[hit].id, all[hit].id);
            EXPECT_EQ(best[hit].snippet, "");
        }
    }
}

// A formula's markup is no word of the task, but what it writes is: \sqrt is found as "корень",
// x^2 inside dollars as x² is.
TEST_F(SearchTest, FindsWhatAFormulaSaysAndNotHowItIsWritten) {
    RawDb(collectionFile)
        .insert(task("Найдите $\\sqrt{x^2 + 9}$, если $\\angle A = 30^\\circ$ и "
                     "$\\left( \\frac{1}{\\pi} \\right)$."));
    // The last three cases look for the names of commands used in the formula and must find
    // nothing. The power cases find task 3 as well, where x² is typed as a sign outside any
    // formula.
    const std::vector<QueryCase> cases{
        {"root", "корень", {8}},       {"angle", "угол", {8}},  {"fraction", "дробь", {8}},
        {"degrees", "градусов", {8}},  {"pi", "пи", {8}},       {"power", "x^2", {3, 8}},
        {"superscript", "x²", {3, 8}}, {"command", "sqrt", {}}, {"markup", "left", {}},
        {"environment", "frac", {}},
    };
    for (const QueryCase& c : cases)
        EXPECT_EQ(idsOf(search(c.query)), c.ids) << c.name;
}

// Another tool writes the collection: the index never shows what it no longer says nor misses
// what it says now, and the collection itself is never touched by the index.
TEST_F(SearchTest, CatchesUpWithEveryWriteOfAnotherTool) {
    // Builds the index before the writes; without this search it would first be made from the
    // changed collection, and nothing would have to be caught up with.
    ASSERT_EQ(idsOf(search("ромб")), (std::set<std::int64_t>{6}));
    {
        RawDb other(collectionFile);
        other.exec("UPDATE Kvex SET Kvex = 'Периметр квадрата равен 24 см.' WHERE ID = 6");
        other.exec("DELETE FROM Kvex WHERE ID = 2");
        other.insert(task("Сторона ромба равна 5 см."));
    }
    // One query checks both directions: task 6 has lost the word through the update and the
    // inserted task 8 has brought it back.
    EXPECT_EQ(idsOf(search("ромб")), (std::set<std::int64_t>{8}));
    EXPECT_EQ(idsOf(search("квадрат")), (std::set<std::int64_t>{6}));
    EXPECT_EQ(idsOf(search("диагональ")), (std::set<std::int64_t>{}));

    // Taken after the index has caught up, and compared byte for byte, so a search that wrote
    // anything into the collection file would show.
    const std::string before = readFile(collectionFile);
    search("ромб");
    EXPECT_EQ(readFile(collectionFile), before);
    RawDb(collectionFile).exec("UPDATE Kvex SET Level = 3 WHERE ID = 8");
}

// The window and kvexdb note what they write: the index then reads only the tasks they changed.
// Any write without a note makes it compare every task again; nothing is missed either way.
TEST_F(SearchTest, CatchesUpFromTheNotesOfOurWritersAndComparesAllAfterAnyOther) {
    using Ids = std::set<std::int64_t>;
    // The index is still empty, so there is nothing to catch up from but the tasks themselves; the
    // second call finds no write in between.
    EXPECT_EQ(catchUp(), CatchUp::ComparedEveryTask);
    EXPECT_EQ(catchUp(), CatchUp::Unchanged);

    TTable window;
    window.setTableName(collectionFile.string());
    window.Open();
    // Edits whichever record the window stands on, which is task 1 after Open. The text is set
    // between Edit and Post.
    const auto save = [&](const char* wording) {
        window.Edit();
        window.Kvex().setAsString(wording);
        window.Post();
    };
    save("Найдите сторону квадрата.");
    EXPECT_EQ(catchUp(), CatchUp::FromNotes);
    EXPECT_EQ(idsOf(search("квадрат")), Ids{1});
    // The word stood only in task 1, so its old wording must have left the index and not merely
    // been joined by the new one.
    EXPECT_EQ(idsOf(search("окружность")), Ids{});

    // Moves the window on to the next record, so the saves further down change task 2, even after
    // task 1 has been restored.
    window.Delete();
    EXPECT_EQ(catchUp(), CatchUp::FromNotes);
    EXPECT_EQ(idsOf(search("квадрат")), Ids{});
    {
        Database collection(collectionFile.string(), Database::Access::ReadWrite);
        // Reads a single value, which is enough because the window has deleted one task so far.
        const std::string entry =
            RawDb(collectionFile).scalar("SELECT Entry FROM KvexTrash WHERE Kind = 'deleted'");
        trash::restore(collection, {std::stoll(entry)});
    }
    EXPECT_EQ(catchUp(), CatchUp::FromNotes);
    EXPECT_EQ(idsOf(search("квадрат")), Ids{1});

    save("Докажите, что диагонали квадрата равны.");
    // Written without a note between two saves that leave one. The note of the later save must not
    // hide this write, so the index has to compare every task, and the three searches below check
    // that it missed neither kind.
    RawDb(collectionFile).exec("UPDATE Kvex SET Kvex = 'Периметр трапеции.' WHERE ID = 6");
    save("Докажите, что диагонали прямоугольника равны.");
    EXPECT_EQ(catchUp(), CatchUp::ComparedEveryTask);
    EXPECT_EQ(idsOf(search("трапеция")), Ids{6});
    EXPECT_EQ(idsOf(search("прямоугольник")), Ids{2});
    EXPECT_EQ(idsOf(search("ромб")), Ids{});
}

// "ромба" becomes "ромбы", one Cyrillic letter for another of the same size in UTF-8, so a check
// on the length of the text would see no change.
TEST_F(SearchTest, SameLengthEditIsSeen) {
    search("ромба");
    RawDb(collectionFile).exec("UPDATE Kvex SET Kvex = 'Периметр ромбы равен 24 см.' WHERE ID = 6");
    EXPECT_EQ(idsOf(search("\"ромбы\"")), (std::set<std::int64_t>{6}));
}

// The index can be rebuilt from the collection, so a file that is no database, or is empty, costs
// a new build and not an error.
TEST_F(SearchTest, ADamagedIndexIsMadeAnew) {
    search("ромб");
    for (const char* damage : {"garbage, not a database", ""}) {
        writeFile(indexFile, damage);
        EXPECT_EQ(idsOf(search("ромб")), (std::set<std::int64_t>{6})) << damage;
    }
}

TEST_F(SearchTest, WithoutAWritableCacheTheIndexLivesInMemory) {
    std::filesystem::create_directories(folder / "cache");
    // A file in the place of a parent folder keeps index.db from being created whatever rights the
    // tests run with; a folder without write permission would not stop root.
    writeFile(folder / "cache" / "file", "a file where a folder should be");
    Database collection(collectionFile.string(), Database::Access::ReadOnly);
    // One object serves for both catching up and searching, since an index in memory is gone with
    // the object that holds it.
    Index index((folder / "cache" / "file" / "index.db").string());
    index.catchUp(collection);
    EXPECT_TRUE(index.inMemory());
    EXPECT_EQ(idsOf(index.search("ромб", {}, 10)), (std::set<std::int64_t>{6}));
}

TEST(SearchIndexFile, LivesInTheUsersCacheNamedByTheFullPath) {
    ::setenv("XDG_CACHE_HOME", "/srv/cache", 1);
    const std::string file = indexFileFor("/home/teacher/Kvex.db");
    EXPECT_TRUE(file.starts_with("/srv/cache/kordemon/search/")) << file;
    // Both collections are called Kvex.db, so only the folders in the path can tell their indexes
    // apart.
    EXPECT_NE(file, indexFileFor("/home/teacher/other/Kvex.db"));
    ::unsetenv("XDG_CACHE_HOME");
}

} // namespace
} // namespace kordemon::search
