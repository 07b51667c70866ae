// kvexdb init: creates the task table file that kordemon opens, empty or with a sample collection.

#include "Command.h"
#include "SampleTasks.h"
#include "Schema.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace kordemon::kvexdb {

namespace {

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

std::string fileIdentity() {
    return "PRAGMA application_id = " + std::to_string(taskTableApplicationId) +
           "; PRAGMA user_version = " + std::to_string(taskTableFormatVersion);
}

// Claims the path with an exclusive create, so that no existing file is ever touched.
void createEmptyFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        if (errno == EEXIST)
            throw Failure(path + ": the file already exists and is left as it is");
        throw Failure(path + ": " + std::strerror(errno));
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
        db.exec(taskTableSchema);
        db.exec(fileIdentity().c_str());
        if (withSample)
            db.insertSample();
        db.exec("COMMIT");
    } catch (const Failure& e) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw Failure(path + ": " + e.what());
    }
}

} // namespace

int runInit(Arguments arguments) {
    const bool withSample = arguments.size() == 2 && arguments[0] == "--sample";
    const bool plain = arguments.size() == 1 && !arguments[0].starts_with('-');
    if (!withSample && !plain)
        throw UsageError("init takes [--sample] FILE");
    createTaskTable(std::string(arguments.back()), withSample);
    return exitDone;
}

} // namespace kordemon::kvexdb
