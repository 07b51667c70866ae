// Task table benchmarks: each operation of the table beside the bare SQLite work that does the
// same on the same file, with the ratio of the two printed at the end of the run.
//
// Tables are generated once into $KORDEMON_BENCH_DIR (default /tmp/kordemon-bench) and reused.

#include "store/Database.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kordemon;
namespace fs = std::filesystem;

namespace {

// 1 MiB, 1048576 bytes, for each picture the benchmarks store.
constexpr int kPictureBytes = 1 << 20;

// The folder is created on demand; create_directories does nothing when it already exists.
fs::path benchFolder() {
    const char* folder = std::getenv("KORDEMON_BENCH_DIR");
    fs::path path = folder ? folder : "/tmp/kordemon-bench";
    fs::create_directories(path);
    return path;
}

// Level 1 on 1% of the tasks and code 1 on 20%; level 5 only on the first task, so a level-5
// filter has no further match from there.
fs::path generatedTable(int tasks, bool pictures) {
    // The name carries the parameters, as in tasks-1000.db or tasks-10000-pictures.db. A file of
    // that name is returned as it is, so after a change to the rows generated below the old files
    // must be deleted by hand.
    const fs::path path =
        benchFolder() / ("tasks-" + std::to_string(tasks) + (pictures ? "-pictures" : "") + ".db");
    if (fs::exists(path))
        return path;
    // The table is built under another name and renamed at the end, so an interrupted run leaves
    // no half-filled file that a later run would take for a finished one. A leftover partial file
    // is removed first.
    const fs::path partial = path.string() + ".partial";
    fs::remove(partial);
    // Creates an empty file for Database to open; SQLite takes a file of zero bytes as a new
    // database.
    std::ofstream(partial, std::ios::binary);
    {
        Database db(partial.string(), Database::Access::ReadWrite);
        db.exec(taskTableSchema);
        WriteTransaction transaction(db);
        const PreparedStatement insert =
            db.prepare("INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?)");
        // One picture serves all rows and outlives the loop, so it can be bound with SQLITE_STATIC
        // and is not copied for each insert.
        const std::string picture(kPictureBytes, '\x5A');
        for (int i = 0; i < tasks; ++i) {
            const std::string text = "Задача " + std::to_string(i) + ": найдите угол треугольника.";
            sqlite3_bind_text(insert.get(), 1, text.c_str(), -1, SQLITE_TRANSIENT);
            // Task 0 gets level 5; tasks 1, 101, 201 and so on get level 1; the others get 2 to 4,
            // for example 2 + 5 % 3 = 4 for task 5.
            sqlite3_bind_int(insert.get(), 2, i == 0 ? 5 : i % 100 == 1 ? 1 : 2 + i % 3);
            // Tasks 0, 5, 10 and so on get code 1, the others a code from 2 to 8.
            sqlite3_bind_int(insert.get(), 3, i % 5 == 0 ? 1 : 2 + i % 7);
            // Without pictures the fourth parameter stays unbound, which SQLite stores as NULL.
            if (pictures)
                sqlite3_bind_blob(insert.get(), 4, picture.data(), kPictureBytes, SQLITE_STATIC);
            if (const int rc = sqlite3_step(insert.get()); rc != SQLITE_DONE)
                db.fail(rc);
            sqlite3_reset(insert.get());
        }
        transaction.commit({}); // a file of its own: no search index knows it yet
    }
    // Comes after the block, so the connection is closed before the file takes its final name.
    fs::rename(partial, path);
    return path;
}

// A scratch copy for the benchmarks that write.
fs::path scratchCopy(const fs::path& source) {
    // The name depends only on the source, so benchmarks on the same table share one scratch file.
    // Each call overwrites it, and a benchmark starts without the rows written by an earlier one.
    const fs::path copy = benchFolder() / ("scratch-" + source.filename().string());
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// rchar counts the bytes returned by read calls, including those served from the page cache, so it
// shows how much was asked for and not how much came from the disk. The key is read with its
// colon. The result is 0 when the file cannot be read.
long long bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The table

struct OpenTable {
    // The name has to be set before Open(), which uses it to find the file.
    explicit OpenTable(const fs::path& path) {
        table.setTableName(path.string());
        table.Open();
    }
    TTable table;
};

// The table is constructed and destroyed in each iteration, so the time covers opening, counting
// and closing.
void BM_OpenAndCount(benchmark::State& state) {
    const fs::path path = generatedTable(int(state.range(0)), false);
    for (auto _ : state) {
        TTable table;
        table.setTableName(path.string());
        table.Open();
        benchmark::DoNotOptimize(table.RecordCount());
    }
}

// The engine's own open and count, without the hardening that the table and Database add.
void BM_BareCount(benchmark::State& state) {
    const fs::path path = generatedTable(int(state.range(0)), false);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE the file must already exist, which generatedTable() ensures.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Kvex", -1, &count, nullptr);
        sqlite3_step(count);
        benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(count);
        sqlite3_close(db);
    }
}

enum class Move { Next, Prior, First, Last, Refresh };

// Opening, filtering and positioning happen before the timed loop, so only the moves are measured.
// A null filter walks the whole table.
void runMoves(benchmark::State& state, const fs::path& path, Move move, const char* filter) {
    OpenTable open(path);
    TTable& table = open.table;
    if (filter) {
        table.setFilter(filter);
        table.setFiltered(true);
    }
    // Prior needs records before it, so its walk starts from the end.
    if (move == Move::Prior)
        table.Last();
    // Taken after the table is open and positioned, so the setup does not count as bytes read by
    // the moves.
    const long long readBefore = bytesReadSoFar();
    for (auto _ : state) {
        switch (move) {
        case Move::Next:
            table.Next();
            // At the end the walk starts over within the same iteration, which then holds two
            // moves. On a large table this is rare; with Level=1 on 1000 tasks only ten records
            // match, so it happens about once in ten moves.
            if (table.Eof())
                table.First();
            break;
        case Move::Prior:
            table.Prior();
            if (table.BOF())
                table.Last();
            break;
        case Move::First:
            table.First();
            break;
        case Move::Last:
            table.Last();
            break;
        case Move::Refresh:
            table.Refresh();
            break;
        }
        // Reads a field after the move, so the sample includes getting a value from the record
        // reached.
        benchmark::DoNotOptimize(table.Level().AsInteger());
    }
    // kAvgIterations divides the total by the number of iterations, which gives the bytes for one
    // move.
    state.counters["read_bytes_per_move"] = benchmark::Counter(
        double(bytesReadSoFar() - readBefore), benchmark::Counter::kAvgIterations);
}

// The first argument is the number of tasks and the second, 0 or 1, chooses the table with
// pictures.
void BM_Next(benchmark::State& state) {
    runMoves(state, generatedTable(int(state.range(0)), state.range(1)), Move::Next, nullptr);
}
void BM_Prior(benchmark::State& state) {
    runMoves(state, generatedTable(int(state.range(0)), state.range(1)), Move::Prior, nullptr);
}
void BM_First(benchmark::State& state) {
    runMoves(state, generatedTable(int(state.range(0)), state.range(1)), Move::First, nullptr);
}
void BM_Last(benchmark::State& state) {
    runMoves(state, generatedTable(int(state.range(0)), state.range(1)), Move::Last, nullptr);
}
void BM_Refresh(benchmark::State& state) {
    runMoves(state, generatedTable(int(state.range(0)), state.range(1)), Move::Refresh, nullptr);
}
// Only one task in a hundred matches, so this shows what it costs to pass over the records between
// matches.
void BM_NextSelectiveFilter(benchmark::State& state) {
    runMoves(state, generatedTable(int(state.range(0)), false), Move::Next, "Level=1");
}
// One task in five matches, so there are few records to pass over between two matches.
void BM_NextDenseFilter(benchmark::State& state) {
    runMoves(state, generatedTable(int(state.range(0)), false), Move::Next, "Pr=1");
}
// Level 5 is only on the first task: every Next finds no further match.
void BM_NextNoFurtherMatch(benchmark::State& state) {
    // Has its own loop because runMoves() would go back to the first record at the end, and the
    // cost wanted here is that of a Next that finds nothing.
    OpenTable open(generatedTable(int(state.range(0)), false));
    open.table.setFilter("Level=5");
    open.table.setFiltered(true);
    for (auto _ : state) {
        open.table.Next();
        benchmark::DoNotOptimize(open.table.Eof());
    }
}

// The bare keyset step: one prepared statement, bound, stepped, its columns read, reset.
void BM_BareKeysetStep(benchmark::State& state) {
    const fs::path path = generatedTable(int(state.range(0)), state.range(1));
    Database db(path.string(), Database::Access::ReadWrite);
    // The last ID seen is the key for the next step, so SQLite seeks to it in the primary key and
    // does not count its way through an offset. Dec is not selected, so no picture is asked for.
    const PreparedStatement prepared =
        db.prepare("SELECT ID, Kvex, Level, Pr FROM Kvex WHERE ID > ?1 ORDER BY ID LIMIT 1");
    sqlite3_stmt* step = prepared.get();
    // ID > 0 finds the first task, since the IDs SQLite assigns in a new table start at 1.
    sqlite3_int64 id = 0;
    const long long readBefore = bytesReadSoFar();
    for (auto _ : state) {
        sqlite3_bind_int64(step, 1, id);
        if (sqlite3_step(step) == SQLITE_ROW) {
            id = sqlite3_column_int64(step, 0);
            // SQLite's column memory lasts only until the next step or reset. Copying the text is
            // therefore part of what a caller needs, and is measured with the step.
            std::string text(static_cast<const char*>(sqlite3_column_blob(step, 1)),
                             size_t(sqlite3_column_bytes(step, 1)));
            benchmark::DoNotOptimize(text);
            benchmark::DoNotOptimize(sqlite3_column_int64(step, 2));
            benchmark::DoNotOptimize(sqlite3_column_int64(step, 3));
        } else {
            // Past the last task the step finds no row and the walk starts over with the next
            // iteration. That empty step is counted as well.
            id = 0;
        }
        sqlite3_reset(step);
    }
    state.counters["read_bytes_per_move"] = benchmark::Counter(
        double(bytesReadSoFar() - readBefore), benchmark::Counter::kAvgIterations);
}

void BM_PostEdited(benchmark::State& state) {
    const fs::path path = scratchCopy(generatedTable(int(state.range(0)), false));
    OpenTable open(path);
    int level = 1;
    for (auto _ : state) {
        open.table.Edit();
        // The level alternates between 2 and 1, so after the first write each Post() still has a
        // changed value to store.
        open.table.Level().setAsInteger(level = 3 - level);
        open.table.Post();
    }
}

void BM_BareUpdate(benchmark::State& state) {
    const fs::path path = scratchCopy(generatedTable(int(state.range(0)), false));
    Database db(path.string(), Database::Access::ReadWrite); // synchronous=FULL, as the table
    const PreparedStatement update = db.prepare("UPDATE Kvex SET Level = ? WHERE ID = 1");
    int level = 1;
    for (auto _ : state) {
        // BEGIN IMMEDIATE takes the write lock at once and not at the UPDATE. Each iteration is a
        // whole transaction, so it includes the commit's sync to disk.
        db.exec("BEGIN IMMEDIATE");
        sqlite3_bind_int(update.get(), 1, level = 3 - level);
        sqlite3_step(update.get());
        // The statement must be reset before the next iteration can bind a new level.
        sqlite3_reset(update.get());
        db.exec("COMMIT");
    }
}

// The table and the file stay open across repetitions, so each repetition is one steady-state
// write rather than the first write into a fresh copy.
void BM_PostNewWithPicture(benchmark::State& state) {
    // Written once for all repetitions. The temporary stream closes at the end of its statement,
    // so the file is complete before its path is returned.
    static const fs::path picture = [] {
        const fs::path path = benchFolder() / "picture.bmp";
        std::ofstream(path, std::ios::binary) << std::string(kPictureBytes, '\x33');
        return path;
    }();
    // Each iteration adds a record with a picture to this same copy, so the file grows by about 1
    // MiB a time.
    static OpenTable open(scratchCopy(generatedTable(1000, false)));
    for (auto _ : state) {
        open.table.Insert();
        open.table.Dec().LoadFromFile(picture.string());
        open.table.Post();
    }
}

// The engine's own cost of the same insert, without the table component, in each rollback
// journal mode that keeps Kvex.db a whole backup on its own.
void BM_BareInsertPicture(benchmark::State& state, const char* journalMode) {
    static const std::string bytes(kPictureBytes, '\x33');
    // One connection for each journal mode, kept open across repetitions, so that only the first
    // call pays for the copy and the opening.
    static std::map<std::string, std::unique_ptr<Database>> connections;
    // A reference to the slot in the map: assigning to it below is what keeps the connection for
    // the next repetition.
    std::unique_ptr<Database>& db = connections[journalMode];
    if (!db) {
        const fs::path path = benchFolder() / (std::string("bare-") + journalMode + ".db");
        fs::copy_file(generatedTable(1000, false), path, fs::copy_options::overwrite_existing);
        db = std::make_unique<Database>(path.string(), Database::Access::ReadWrite);
        db->exec((std::string("PRAGMA journal_mode=") + journalMode).c_str());
    }
    // Prepared outside the timed loop; only the transaction around each insert is measured.
    const PreparedStatement insert = db->prepare("INSERT INTO Kvex (Dec) VALUES (?)");
    for (auto _ : state) {
        db->exec("BEGIN IMMEDIATE");
        sqlite3_bind_blob(insert.get(), 1, bytes.data(), int(bytes.size()), SQLITE_STATIC);
        sqlite3_step(insert.get());
        sqlite3_reset(insert.get());
        db->exec("COMMIT");
    }
}

void BM_RawWriteAndSync(benchmark::State& state) {
    // The least a durable insert of a picture can cost: the same number of bytes written to a
    // plain file and synced, with no database around them.
    static const std::string bytes(kPictureBytes, '\x33');
    // Opened and truncated once in the process. The file offset carries on from one repetition to
    // the next, so each write appends and the sync must also cover the new file size.
    static const int fd =
        ::open((benchFolder() / "raw-write.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (auto _ : state) {
        if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fdatasync(fd))
            state.SkipWithError("write failed");
    }
}

// Sorts a copy, since the library passes the samples as const. For 30 samples the index is 30 * 9
// / 10 = 27, which leaves two larger ones. An empty list gives 0.
double percentile90(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)];
}

// ---------------------------------------------------------------------------------------------
// Peak memory of a whole walk, in a child process so each walk starts from the same state.

long peakKilobytesOfWalk(const fs::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        TTable table;
        table.setTableName(path.string());
        table.Open();
        while (!table.Eof())
            table.Next();
        // Leaves without running static destructors or flushing stdio buffers, which the child
        // shares by copy with its parent; a normal exit could print the parent's pending output a
        // second time.
        std::_Exit(0);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB, and wait4 fills the usage in for this child alone, so the
    // parent's own peak does not enter into it.
    return usage.ru_maxrss;
}

// Collects every result and prints each figure beside its bare counterpart.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The library calls this once for each group of finished runs, so the times are gathered here
    // until Finalize() can pair them. Runs that ended in an error are left out.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-52s %12s %12s %8s\n", "operation vs bare work", "ns", "bare ns", "ratio");
        // Pairs by name alone. An operation is skipped when it has no counterpart or when the
        // counterpart did not run, for example under a benchmark filter. After that check
        // m_times[bare] exists, so looking it up inserts nothing into the map being walked.
        for (const auto& [name, time] : m_times) {
            const std::string bare = counterpart(name);
            if (bare.empty() || !m_times.count(bare))
                continue;
            std::printf("%-52s %12.0f %12.0f %8.2f\n", name.c_str(), time, m_times[bare],
                        time / m_times[bare]);
        }
    }

private:
    // Swaps a leading part of the name and keeps the rest: "BM_Next/1000/0" becomes
    // "BM_BareKeysetStep/1000/0". Gives an empty string when the name does not start with that
    // part, which callers take as no match.
    static std::string replaced(const std::string& name, const std::string& from,
                                const std::string& to) {
        return name.rfind(from, 0) == 0 ? to + name.substr(from.size()) : std::string();
    }
    // Moves compare with the bare keyset step on the same file; filtered moves with the
    // unfiltered Next; writes with their bare write.
    std::string counterpart(const std::string& name) const {
        // The closing slash matters: without it "BM_Next" would also match
        // "BM_NextDenseFilter/1000".
        for (const char* move : {"BM_Next/", "BM_Prior/", "BM_First/", "BM_Last/", "BM_Refresh/"})
            if (auto bare = replaced(name, move, "BM_BareKeysetStep/"); !bare.empty())
                return bare;
        // Filtered moves are registered with the size alone and BM_Next with a picture flag as
        // well, so "BM_NextDenseFilter/1000" has to become "BM_Next/1000/0".
        for (const char* filtered :
             {"BM_NextSelectiveFilter/", "BM_NextDenseFilter/", "BM_NextNoFurtherMatch/"})
            if (auto plain = replaced(name, filtered, "BM_Next/"); !plain.empty())
                return plain + "/0";
        if (auto bare = replaced(name, "BM_OpenAndCount/", "BM_BareCount/"); !bare.empty())
            return bare;
        if (auto bare = replaced(name, "BM_PostEdited/", "BM_BareUpdate/"); !bare.empty())
            return bare;
        // No slash here: what follows the name, such as the repetition count and the "_p90" of an
        // aggregate, is carried over, so a p90 is compared with the p90 of the raw write.
        for (const char* insert : {"BM_PostNewWithPicture", "BM_BareInsertPictureDelete",
                                   "BM_BareInsertPictureTruncate"})
            if (auto bare = replaced(name, insert, "BM_RawWriteAndSync"); !bare.empty())
                return bare;
        // The bare benchmarks that are not themselves compared end here and get no row of their
        // own.
        return {};
    }
    // Time of one iteration by full benchmark name, arguments and aggregate suffix included.
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    using Function = void (*)(benchmark::State&);
    // Returns the registered benchmark so that arguments can be chained onto it.
    const auto add = [](const char* name, Function function) {
        return benchmark::RegisterBenchmark(name, function);
    };
    // The arguments become part of each name, and counterpart() relies on that: changing the
    // number of arguments in one of these lists means changing the pairing too.
    for (long size : {1000L, 100000L, 1000000L}) {
        for (auto [name, function] : std::initializer_list<std::pair<const char*, Function>>{
                 {"BM_Next", BM_Next},
                 {"BM_Prior", BM_Prior},
                 {"BM_First", BM_First},
                 {"BM_Last", BM_Last},
                 {"BM_Refresh", BM_Refresh},
                 {"BM_BareKeysetStep", BM_BareKeysetStep}})
            add(name, function)->Args({size, 0});
        for (auto [name, function] : std::initializer_list<std::pair<const char*, Function>>{
                 {"BM_NextSelectiveFilter", BM_NextSelectiveFilter},
                 {"BM_NextDenseFilter", BM_NextDenseFilter},
                 {"BM_NextNoFurtherMatch", BM_NextNoFurtherMatch},
                 {"BM_OpenAndCount", BM_OpenAndCount},
                 {"BM_BareCount", BM_BareCount},
                 {"BM_PostEdited", BM_PostEdited},
                 {"BM_BareUpdate", BM_BareUpdate}})
            add(name, function)->Arg(size);
    }
    // 10,000 tasks with 1 MiB each make a table of about 10 GB, generated on first use. These runs
    // show whether a move reads picture bytes it does not need.
    add("BM_Next", BM_Next)->Args({10000, 1});
    add("BM_Prior", BM_Prior)->Args({10000, 1});
    add("BM_BareKeysetStep", BM_BareKeysetStep)->Args({10000, 1});
    // Keeps only the pointer to the mode's name, so the argument must outlive the benchmark run,
    // as the string literals below do.
    const auto bareInsert = [](const char* journalMode) {
        return [journalMode](benchmark::State& state) { BM_BareInsertPicture(state, journalMode); };
    };
    // One iteration in each of 30 repetitions makes a single durable write one sample. With many
    // iterations in a run the library would see only their mean, and the p90 would hide slow
    // syncs.
    for (auto* registered :
         {add("BM_PostNewWithPicture", BM_PostNewWithPicture),
          benchmark::RegisterBenchmark("BM_BareInsertPictureDelete", bareInsert("delete")),
          benchmark::RegisterBenchmark("BM_BareInsertPictureTruncate", bareInsert("truncate")),
          add("BM_RawWriteAndSync", BM_RawWriteAndSync)})
        registered->Iterations(1)
            ->Repetitions(30)
            ->ComputeStatistics("p90", percentile90)
            ->ReportAggregatesOnly();

    // The walks come before any benchmark runs, while this process is still small, since a forked
    // child starts with its parent's memory. The tables are generated in the parent before the
    // fork, so that work is not done in the child.
    const long small = peakKilobytesOfWalk(generatedTable(1000, false));
    const long large = peakKilobytesOfWalk(generatedTable(1000000, false));
    std::printf("peak memory walking 10^3 tasks: %ld KiB, 10^6 tasks: %ld KiB, growth %ld KiB\n",
                small, large, large - small);

    // Takes the library's own options out of argv. The memory walks above have run by then, so
    // they happen whatever benchmark filter is given.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Results go through the reporter, which prints the usual console lines as they come and the
    // table of ratios at the end.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
