// Deleting a task with a 1 MB picture: the table's Delete, which copies the task into the trash
// in the same transaction, beside a bare DELETE of the same kind of row on the same kind of file.
// In both, another connection adds the task and the deleting one reads its picture first, as the
// window shows the task before "Удалить"; only the delete is timed.
//
// Saving an edit of such a task: a new wording, whose save keeps the version it replaces in the
// trash, beside a new level, whose save keeps nothing but rewrites the same row.
//
// Files go to $KORDEMON_BENCH_DIR (default /tmp/kordemon-bench).

#include "store/Database.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "store/Trash.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    std::ofstream(path, std::ios::binary);
    return path;
}

// A task table file with some small tasks already in it, on a connection of its own set up as
// the program sets up its own: rollback journal, synchronous FULL.
class TaskFile {
public:
    explicit TaskFile(const char* name)
        : m_db(freshFile(name).string(), Database::Access::ReadWrite) {
        m_db.exec("PRAGMA journal_mode=DELETE");
        m_db.exec(taskTableSchema);
        m_db.exec("BEGIN");
        for (int i = 0; i < kOtherTasks; ++i)
            m_db.exec("INSERT INTO Kvex (Kvex, Level, Pr) VALUES ('Задача', 1, 1)");
        m_db.exec("COMMIT");
        std::mt19937 random(7);
        m_picture.resize(kPictureBytes);
        for (char& byte : m_picture)
            byte = static_cast<char>(random());
    }

    fs::path path() const { return m_db.path(); }

    // Adds a task with the 1 MB picture after all others and returns its ID.
    std::int64_t addTaskWithPicture() {
        const PreparedStatement insert =
            m_db.prepare("INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES ('x', 3, 7, ?)");
        sqlite3_bind_blob(insert.get(), 1, m_picture.data(), kPictureBytes, SQLITE_STATIC);
        sqlite3_step(insert.get());
        return sqlite3_last_insert_rowid(m_db.handle());
    }

private:
    Database m_db;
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
    Database db(file.path().string(), Database::Access::ReadWrite);
    const PreparedStatement read =
        db.prepare("SELECT length(CAST(Dec AS BLOB)) FROM Kvex WHERE ID = ?");
    const PreparedStatement remove = db.prepare("DELETE FROM Kvex WHERE ID = ?");
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t id = file.addTaskWithPicture();
        sqlite3_bind_int64(read.get(), 1, id);
        sqlite3_step(read.get());
        sqlite3_reset(read.get());
        state.ResumeTiming();
        db.exec("BEGIN IMMEDIATE");
        if (keepCopy) {
            if (trash::moveToTrash(db.handle(), id) != SQLITE_OK)
                state.SkipWithError(sqlite3_errmsg(db.handle()));
        } else {
            sqlite3_bind_int64(remove.get(), 1, id);
            sqlite3_step(remove.get());
            sqlite3_reset(remove.get());
        }
        db.exec("COMMIT");
    }
}

void BM_BareDelete(benchmark::State& state) {
    deleteOnOwnConnection(state, "bare-delete.db", false);
}
BENCHMARK(BM_BareDelete)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDeleteWithTrashCopy(benchmark::State& state) {
    deleteOnOwnConnection(state, "bare-delete-with-copy.db", true);
}
BENCHMARK(BM_BareDeleteWithTrashCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Edit and save the one task with a picture again and again; the trash is emptied between saves,
// untimed, so that every save writes into the same kind of file.
void saveEdits(benchmark::State& state, const char* name,
               const std::function<void(TTable&, int)>& change) {
    TaskFile file(name);
    file.addTaskWithPicture();
    TTable table;
    table.setTableName(file.path().string());
    table.Open();
    table.Last();
    Database other(file.path().string(), Database::Access::ReadWrite);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        benchmark::DoNotOptimize(table.Dec().AsBytes().size());
        table.Edit();
        change(table, ++round);
        state.ResumeTiming();
        table.Post();
        state.PauseTiming();
        trash::empty(other);
        state.ResumeTiming();
    }
}

void BM_SaveNewWordingKeepingThePrevious(benchmark::State& state) {
    saveEdits(state, "save-wording.db", [](TTable& table, int round) {
        table.Kvex().setAsString("Задача, правка " + std::to_string(round));
    });
}
BENCHMARK(BM_SaveNewWordingKeepingThePrevious)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveNewLevelKeepingNothing(benchmark::State& state) {
    saveEdits(state, "save-level.db",
              [](TTable& table, int round) { table.Level().setAsInteger(1 + round % 5); });
}
BENCHMARK(BM_SaveNewLevelKeepingNothing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
