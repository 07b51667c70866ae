#include "NewCollection.h"

#include "Command.h"
#include "Database.h"
#include "Schema.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kordemon::kvexdb {

void createEmptyFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        if (errno == EEXIST)
            throw Failure(path + ": the file already exists and is left as it is");
        throw Failure(path + ": " + std::strerror(errno));
    }
    std::fclose(file);
}

void beginNewCollection(Database& database) {
    database.exec("PRAGMA journal_mode=DELETE");
    database.exec("BEGIN IMMEDIATE");
    database.exec(taskTableSchema);
    const std::string identity =
        "PRAGMA application_id = " + std::to_string(taskTableApplicationId) +
        "; PRAGMA user_version = " + std::to_string(taskTableFormatVersion);
    database.exec(identity.c_str());
}

} // namespace kordemon::kvexdb
