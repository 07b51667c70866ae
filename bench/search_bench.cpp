// Search benchmark: on a generated collection of N Russian tasks, the index's full build beside
// reading every wording, its size beside the wordings', warm query latency (median and p99)
// beside today's scan of every wording (--text), and the catch-up after one task changed by
// another program and by one of ours.
// A measurement, not a test.
//
// usage: search_bench COLLECTION N
//   makes COLLECTION with N tasks unless it holds them; the index goes where the tools keep it.

#include "store/Database.h"
#include "store/SearchIndex.h"
#include "store/TextCodec.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace kordemon;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const openings[] = {"Найдите",   "Вычислите", "Докажите, что", "Определите",
                                "Постройте", "Решите",    "Упростите",     "Сравните"};
const char* const objects[] = {
    "радиус окружности, вписанной в треугольник со сторонами",
    "площадь трапеции с основаниями",
    "угол между диагоналями ромба, если его стороны равны",
    "уравнение x² − 5x + 6 = 0 и корни уравнения",
    "периметр прямоугольника, у которого стороны равны",
    "объём пирамиды, если высота равна",
    "длину дуги окружности радиуса",
    "значение выражения √2 · √8 при a =",
    "сумму первых членов арифметической прогрессии, если разность равна",
    "скорость лодки, если течение реки равно",
};
const char* const endings[] = {"см.",       "м.",      "км/ч.",
                               "градусов.", "единиц.", "дм, ответ округлите."};

// Each random draw is in a statement of its own, so the order of draws is fixed and the same
// generator state gives the same text. The three numbers run from 0 to 199, and about one task in
// three gets the extra sentence.
std::string wording(std::mt19937& random) {
    std::string text = openings[random() % std::size(openings)];
    text += ' ';
    text += objects[random() % std::size(objects)];
    for (int i = 0; i < 3; ++i)
        text += ' ' + std::to_string(random() % 200);
    text += ' ';
    text += endings[random() % std::size(endings)];
    if (random() % 3 == 0)
        text += " Ответ обоснуйте и сделайте рисунок к задаче.";
    return text;
}

// Ends the process on the first failure, so callers go on without checking. The SQL may hold
// several statements separated by semicolons.
void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Reuses the file when its row count is already the wanted one, and otherwise empties the table
// and fills it again. Only the count is compared, so edits made by earlier runs stay in a reused
// collection.
void makeCollection(const std::string& path, int count) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, "CREATE TABLE IF NOT EXISTS Kvex (ID INTEGER PRIMARY KEY AUTOINCREMENT, Kvex TEXT, "
             "Level SMALLINT, Pr SMALLINT, Dec BLOB)");
    sqlite3_stmt* counted = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Kvex", -1, &counted, nullptr);
    sqlite3_step(counted);
    const int have = sqlite3_column_int(counted, 0);
    sqlite3_finalize(counted);
    if (have != count) {
        // The DELETE commits by itself, then BEGIN opens one transaction for all the inserts.
        // Without it each row would be a transaction of its own, with its own sync to disk.
        exec(db, "DELETE FROM Kvex; BEGIN");
        // The seed is fixed and the standard defines the generator's sequence, so the same count
        // yields the same wordings on each fill.
        std::mt19937 random(7);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Kvex (Kvex, Level, Pr) VALUES (?, ?, ?)", -1, &insert,
                           nullptr);
        for (int i = 0; i < count; ++i) {
            const std::string text = wording(random);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on the
            // lifetime of the text.
            sqlite3_bind_text(insert, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            // Levels run from 1 to 5 and codes, below, from 1 to 8. Both draws come after those of
            // the wording and are part of the repeatable sequence.
            sqlite3_bind_int(insert, 2, int(random() % 5 + 1));
            sqlite3_bind_int(insert, 3, int(random() % 8 + 1));
            sqlite3_step(insert);
            // A statement must be reset before its parameters can be bound again for the next row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
    }
    sqlite3_close(db);
}

// A wording the task has not had: an UPDATE that changes nothing writes nothing.
std::string newWording(int id) {
    // The clock's tick count makes the wording new on each call. Both inserted values are numbers,
    // so the SQL text needs no escaping.
    return "UPDATE Kvex SET Kvex = 'Найдите сторону квадрата " +
           std::to_string(Clock::now().time_since_epoch().count()) +
           ".' WHERE ID = " + std::to_string(id);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads every wording as the tools do, and matches a folded word the way --text does.
std::size_t scan(Database& collection, const std::string& word) {
    // The whole table is read in one pass over a single statement, and each row is converted to
    // UTF-8 before matching, so the time includes decoding.
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(collection.handle(), "SELECT Kvex FROM Kvex", -1, &all, nullptr);
    std::size_t found = 0;
    while (sqlite3_step(all) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(all, 0));
        const std::string text =
            storedTextToUtf8(std::string_view(bytes, std::size_t(sqlite3_column_bytes(all, 0))));
        // Adds 1 for a task that holds the word, however many times it occurs there.
        found += text.find(word) != std::string::npos;
    }
    sqlite3_finalize(all);
    return found;
}

struct Spread {
    double median;
    double p99;
};

// Needs at least one sample. For 200 sorted times the median is index 100 and p99 is index 200 *
// 99 / 100 = 198, the second largest. For 5 times p99 is index 4, the largest.
Spread spreadOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: search_bench COLLECTION N\n");
        return 2;
    }
    const std::string path = argv[1];
    const int count = std::atoi(argv[2]);
    // Finishes and closes its own connection before the collection is opened read-only below.
    makeCollection(path, count);
    const std::string indexFile = search::indexFileFor(path);
    // The index goes together with its WAL side files, so the build below starts from nothing.
    // Removing a file that does not exist is not an error for fs::remove.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(indexFile + suffix);

    Database collection(path, Database::Access::ReadOnly);
    std::size_t scanned = 0;
    std::vector<double> scanTimes;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        // The word stops before its last letter so that it also matches other endings, such as
        // "окружности" in the generated wordings. Each round scans the same rows, so keeping the
        // last count is enough.
        scanned = scan(collection, "окружност");
        scanTimes.push_back(millisecondsSince(start));
    }
    const double scanTime = spreadOf(scanTimes).median;
    auto start = Clock::now();

    // The block below ends before the time is taken, so the build time includes opening the index,
    // filling it and closing it.
    start = Clock::now();
    {
        search::Index index(indexFile);
        index.catchUp(collection);
    }
    const double buildTime = millisecondsSince(start);
    // Measured after the index has been closed. A WAL file still present holds pages of the index
    // too, so its size is added.
    std::uintmax_t indexBytes = 0;
    for (const char* suffix : {"", "-wal"})
        if (fs::exists(indexFile + suffix))
            indexBytes += fs::file_size(indexFile + suffix);

    // This second index opens the file just built and serves all the queries and catch-ups that
    // follow.
    search::Index index(indexFile);
    const char* const queries[] = {
        "окружность",    "треугольник радиус", "\"арифметической прогрессии\"",
        "трапец*",       "ромб -диагональ",    "x^2",
        "лодка OR река", "пирамида высота",    "√2",
        "дуга"};
    std::vector<double> queryTimes;
    std::size_t hits = 0;
    // 20 rounds of 10 queries give 200 samples, enough for the p99 to differ from the maximum.
    for (int round = 0; round < 20; ++round)
        for (const char* query : queries) {
            start = Clock::now();
            // The catch-up is inside the timed part: a query on an index that is up to date still
            // pays for finding that out.
            index.catchUp(collection);
            hits += index.search(query, search::Marks{}, 20).size();
            queryTimes.push_back(millisecondsSince(start));
        }
    const Spread warm = spreadOf(queryTimes);

    // What list --search and sheet --search ask of the index: every hit, best first.
    start = Clock::now();
    // The same search runs twice, with marks here and with std::nullopt below, so the difference
    // between the two times is the cost of the snippets.
    const std::size_t everyHit =
        index.search("окружность", search::Marks{}, search::everyHit).size();
    const double withSnippets = millisecondsSince(start);
    start = Clock::now();
    index.search("окружность", std::nullopt, search::everyHit);
    const double withoutSnippets = millisecondsSince(start);

    {
        // A plain SQLite connection stands in for the other program: the change reaches the file
        // without passing through Database or WriteTransaction. The UPDATE commits by itself
        // before the connection closes.
        sqlite3* writer = nullptr;
        sqlite3_open(path.c_str(), &writer);
        exec(writer, newWording(7).c_str());
        sqlite3_close(writer);
    }
    start = Clock::now();
    index.catchUp(collection);
    const double foreignCatchUpTime = millisecondsSince(start);

    {
        // This change goes through WriteTransaction, and commit() is given the ID of the changed
        // task. The block closes the writer before the clock starts.
        Database writer(path, Database::Access::ReadWrite);
        WriteTransaction transaction(writer);
        writer.exec(newWording(8).c_str());
        transaction.commit({8});
    }
    start = Clock::now();
    // The returned value tells which way the catch-up went; the last line of the report says so
    // when it was not from the notes.
    const search::CatchUp noted = index.catchUp(collection);
    const double notedCatchUpTime = millisecondsSince(start);

    const std::uintmax_t collectionBytes = fs::file_size(path);
    // Sizes are in units of 10^6 bytes, and the factor in brackets is the index size over the
    // collection size.
    std::printf("tasks %d, collection %.1f MB, index %.1f MB (%.2fx)\n", count,
                double(collectionBytes) / 1e6, double(indexBytes) / 1e6,
                double(indexBytes) / double(collectionBytes));
    std::printf("read every wording and match it as --text does (the floor): median %.1f ms, "
                "%zu with the word\n",
                scanTime, scanned);
    // The floor is the median of the five scans, so 2.0x means that building the index took as
    // long as reading and matching all the wordings twice.
    std::printf("full build %.0f ms (%.1fx the floor)\n", buildTime, buildTime / scanTime);
    std::printf("warm query, top 20: median %.2f ms, p99 %.2f ms (%zu hits in all)\n", warm.median,
                warm.p99, hits);
    std::printf("all %zu hits of окружность: %.0f ms with snippets, %.0f ms without\n", everyHit,
                withSnippets, withoutSnippets);
    std::printf("catch-up after one task changed by another program: %.0f ms\n",
                foreignCatchUpTime);
    std::printf("catch-up after one task changed by kvexdb or the window: %.1f ms%s\n",
                notedCatchUpTime,
                noted == search::CatchUp::FromNotes ? "" : " (its note was not used)");
    return 0;
}
