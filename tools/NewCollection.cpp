#include "NewCollection.h"

#include "Command.h"
#include "Database.h"
#include "Schema.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kordemon::kvexdb {

namespace {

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

} // namespace

void beginNewCollection(Database& database) {
    database.exec("PRAGMA journal_mode=DELETE");
    database.exec("BEGIN IMMEDIATE");
    database.exec(taskTableSchema);
    const std::string identity =
        "PRAGMA application_id = " + std::to_string(taskTableApplicationId) +
        "; PRAGMA user_version = " + std::to_string(taskTableFormatVersion);
    database.exec(identity.c_str());
}

void makeNewCollection(const std::string& path, const std::function<void(Database&)>& fill) {
    createEmptyFile(path);
    try {
        Database database(path, Database::Access::ReadWrite);
        beginNewCollection(database);
        fill(database);
        database.exec("COMMIT");
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw Failure(path + ": " + e.what());
    }
}

} // namespace kordemon::kvexdb
