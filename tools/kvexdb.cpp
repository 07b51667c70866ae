// kvexdb: creates the task table file that kordemon opens, empty or with a sample collection.

#include "SampleTasks.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kordemon {

namespace {

constexpr const char* usageText = R"(usage: kvexdb init [--sample] FILE

  init FILE            create FILE (kordemon reads it as Kvex.db) with the empty task table
  init --sample FILE   the same, filled with a sample collection of school tasks

An existing FILE is never overwritten.
)";

// The task table file format: fields bind by name, Dec last so that moves never walk a picture.
constexpr const char* schema = R"(CREATE TABLE Kvex (
  ID    INTEGER PRIMARY KEY AUTOINCREMENT,  -- auto-increment key
  Kvex  TEXT,                               -- memo: the wording, UTF-8, lines split by CR LF
  Level SMALLINT,                           -- task level
  Pr    SMALLINT,                           -- subject-and-grade code
  Dec   BLOB                                -- graphic: the picture value, byte for byte
);
CREATE INDEX KvexLevel ON Kvex(Level);
CREATE INDEX KvexPr ON Kvex(Pr);
)";

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Database {
public:
    explicit Database(const std::string& path) {
        const int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close(m_db);
            throw Failure(message);
        }
    }
    ~Database() { sqlite3_close(m_db); } // an open transaction is rolled back here
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw Failure(message);
        }
    }

    void insertSample() {
        sqlite3_stmt* raw = nullptr;
        check(sqlite3_prepare_v2(m_db,
                                 "INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?)", -1,
                                 &raw, nullptr));
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> insert(raw,
                                                                                &sqlite3_finalize);
        const std::string picture = sampleTrianglePicture();
        for (const SampleTask& task : sampleTasks()) {
            check(sqlite3_bind_text(raw, 1, task.text.data(), static_cast<int>(task.text.size()),
                                    SQLITE_STATIC));
            check(sqlite3_bind_int(raw, 2, task.level));
            check(sqlite3_bind_int(raw, 3, task.subjectCode));
            if (task.withPicture)
                check(sqlite3_bind_blob(raw, 4, picture.data(), static_cast<int>(picture.size()),
                                        SQLITE_STATIC));
            else
                check(sqlite3_bind_null(raw, 4));
            if (sqlite3_step(raw) != SQLITE_DONE)
                throw Failure(sqlite3_errmsg(m_db));
            check(sqlite3_reset(raw));
        }
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK)
            throw Failure(sqlite3_errmsg(m_db));
    }

    sqlite3* m_db = nullptr;
};

// Claims the path with an exclusive create, so that no existing file is ever touched.
void createEmptyFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        if (errno == EEXIST)
            throw Failure("the file already exists and is left as it is");
        throw Failure(std::strerror(errno));
    }
    std::fclose(file);
}

void createTaskTable(const std::string& path, bool withSample) {
    createEmptyFile(path);
    try {
        Database db(path);
        db.exec("PRAGMA journal_mode=DELETE");
        db.exec("PRAGMA synchronous=FULL");
        db.exec("BEGIN IMMEDIATE");
        db.exec(schema);
        if (withSample)
            db.insertSample();
        db.exec("COMMIT");
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

} // namespace

} // namespace kordemon

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << kordemon::usageText;
        return 0;
    }
    const bool withSample = argc == 4 && std::string_view(argv[2]) == "--sample";
    const bool plain = argc == 3 && !std::string_view(argv[2]).starts_with('-');
    if (command != "init" || !(withSample || plain)) {
        std::cerr << kordemon::usageText;
        return 2;
    }
    const std::string path = argv[argc - 1];
    try {
        kordemon::createTaskTable(path, withSample);
    } catch (const std::exception& e) {
        std::cerr << "kvexdb: " << path << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
