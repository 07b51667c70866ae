// kvexdb init: creates the task table file that kordemon opens, empty or with a sample collection.

#include "sheets/NewCollection.h"
#include "store/Database.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/Messages.h"
#include "tools/SampleTasks.h"

#include <sqlite3.h>

#include <string>

namespace kordemon::kvexdb {

namespace {

void insertSample(Database& database) {
    const PreparedStatement insert =
        database.prepare("INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?)");
    sqlite3_stmt* raw = insert.get();
    const std::string picture = sampleTrianglePicture();
    for (const SampleTask& task : sampleTasks()) {
        database.check(sqlite3_bind_text(raw, 1, task.text.data(),
                                         static_cast<int>(task.text.size()), SQLITE_STATIC));
        database.check(sqlite3_bind_int(raw, 2, task.level));
        database.check(sqlite3_bind_int(raw, 3, task.subjectCode));
        if (task.withPicture)
            database.check(sqlite3_bind_blob(raw, 4, picture.data(),
                                             static_cast<int>(picture.size()), SQLITE_STATIC));
        else
            database.check(sqlite3_bind_null(raw, 4));
        if (const int rc = sqlite3_step(raw); rc != SQLITE_DONE)
            database.fail(rc);
        database.check(sqlite3_reset(raw));
    }
}

void createTaskTable(const std::string& path, bool withSample) {
    warnIfUncertain(path, makeNewCollection(path, [withSample](Database& database) {
                        if (withSample)
                            insertSample(database);
                    }));
}

} // namespace

int runInit(const CommandLine& line) {
    createTaskTable(std::string(line.operands[0]), line.has("--sample"));
    return exitDone;
}

} // namespace kordemon::kvexdb
