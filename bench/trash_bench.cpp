// Deleting a task with a 1 MB picture: the table's Delete, which copies the task into the trash
// in the same transaction, beside a bare DELETE of the same kind of row on the same kind of file.
// In both, another connection adds the task and the deleting one reads its picture first, as the
// window shows the task before "Удалить"; only the delete is timed.
//
// Files go to $KORDEMON_BENCH_DIR (default /tmp/kordemon-bench).

#include "Table.h"
#include "Trash.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using namespace kordemon;
namespace fs = std::filesystem;

namespace {

constexpr int kPictureBytes = 1 << 20;
constexpr int kOtherTasks = 200;

fs::path freshFile(const char* name) {
    const char* folder = std::getenv("KORDEMON_BENCH_DIR");
    const fs::path path = fs::path(folder ? folder : "/tmp/kordemon-bench") / name;
    fs::create_directories(path.parent_path());
    fs::remove(path);
    fs::remove(path.string() + "-journal");
    return path;
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A raw connection to a task table file with some small tasks already in it, set up as the
// program sets up its own: rollback journal, synchronous FULL.
class TaskFile {
public:
    explicit TaskFile(const char* name)
        : m_path(freshFile(name)) {
        sqlite3_open(m_path.c_str(), &m_db);
        exec(m_db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                   "CREATE TABLE Kvex (ID INTEGER PRIMARY KEY AUTOINCREMENT, Kvex TEXT, "
                   "Level SMALLINT, Pr SMALLINT, Dec BLOB); CREATE INDEX KvexLevel ON Kvex(Level);"
                   "CREATE INDEX KvexPr ON Kvex(Pr); BEGIN");
        for (int i = 0; i < kOtherTasks; ++i)
            exec(m_db, "INSERT INTO Kvex (Kvex, Level, Pr) VALUES ('Задача', 1, 1)");
        exec(m_db, "COMMIT");
        std::mt19937 random(7);
        m_picture.resize(kPictureBytes);
        for (char& byte : m_picture)
            byte = static_cast<char>(random());
    }
    ~TaskFile() { sqlite3_close(m_db); }
    TaskFile(const TaskFile&) = delete;
    TaskFile& operator=(const TaskFile&) = delete;

    const fs::path& path() const { return m_path; }
    sqlite3* db() const { return m_db; }

    // Adds a task with the 1 MB picture after all others and returns its ID.
    std::int64_t addTaskWithPicture() {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES ('x', 3, 7, ?)",
                           -1, &insert, nullptr);
        sqlite3_bind_blob(insert, 1, m_picture.data(), kPictureBytes, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
        return sqlite3_last_insert_rowid(m_db);
    }

private:
    fs::path m_path;
    sqlite3* m_db = nullptr;
    std::string m_picture;
};

void BM_DeleteWithTrash(benchmark::State& state) {
    TaskFile file("delete-with-trash.db");
    TTable table;
    table.setTableName(file.path().string());
    table.Open();
    for (auto _ : state) {
        state.PauseTiming();
        file.addTaskWithPicture();
        table.Last();
        benchmark::DoNotOptimize(table.Dec().AsBytes().size());
        state.ResumeTiming();
        table.Delete();
    }
}
BENCHMARK(BM_DeleteWithTrash)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare DELETE, on a connection as the engine sets it up, or the SQL work of Delete (copy into
// the trash, then delete) without the table component around it.
void deleteOnOwnConnection(benchmark::State& state, const char* name, bool keepCopy) {
    TaskFile file(name);
    sqlite3* db = nullptr;
    sqlite3_open(file.path().c_str(), &db);
    exec(db, "PRAGMA synchronous=FULL");
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, "SELECT length(CAST(Dec AS BLOB)) FROM Kvex WHERE ID = ?", -1, &read,
                       nullptr);
    sqlite3_stmt* remove = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM Kvex WHERE ID = ?", -1, &remove, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t id = file.addTaskWithPicture();
        sqlite3_bind_int64(read, 1, id);
        sqlite3_step(read);
        sqlite3_reset(read);
        state.ResumeTiming();
        exec(db, "BEGIN IMMEDIATE");
        if (keepCopy) {
            if (trash::moveToTrash(db, id) != SQLITE_OK)
                state.SkipWithError(sqlite3_errmsg(db));
        } else {
            sqlite3_bind_int64(remove, 1, id);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        exec(db, "COMMIT");
    }
    sqlite3_finalize(read);
    sqlite3_finalize(remove);
    sqlite3_close(db);
}

void BM_BareDelete(benchmark::State& state) {
    deleteOnOwnConnection(state, "bare-delete.db", false);
}
BENCHMARK(BM_BareDelete)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDeleteWithTrashCopy(benchmark::State& state) {
    deleteOnOwnConnection(state, "bare-delete-with-copy.db", true);
}
BENCHMARK(BM_BareDeleteWithTrashCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
