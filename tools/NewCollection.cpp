/*
 * Builds a collection in a pending file inside a single transaction, then publishes it under its
 * real name. The database is opened, laid out, filled and committed in one scope, and publishing
 * comes only after that scope has closed it.
 */
#include "NewCollection.h"

#include "Command.h"
#include "Database.h"
#include "Messages.h"
#include "Schema.h"

#include <new>

namespace kordemon::kvexdb {

// The path is captured by value, so the returned functions stay usable after the caller's string
// is gone.
NamedFileErrors newFileErrors(const std::string& path) {
    const auto failure = [path](const std::string& reason) { return Error(path + ": " + reason); };
    return {failure, failure};
}

void warnIfUncertain(const std::string& path, const Uncertainty& uncertainty) {
    if (uncertainty)
        sayOnStderr({path, ": ", *uncertainty});
}

void beginNewCollection(Database& database) {
    // SQLite cannot change the journal mode inside a transaction, so this comes before BEGIN.
    database.exec("PRAGMA journal_mode=DELETE");
    database.exec("BEGIN IMMEDIATE");
    database.exec(taskTableSchema);
    const std::string identity =
        "PRAGMA application_id = " + std::to_string(taskTableApplicationId) +
        "; PRAGMA user_version = " + std::to_string(taskTableFormatVersion);
    database.exec(identity.c_str());
}

void makeNewCollection(const std::string& path, const std::function<void(Database&)>& fill) {
    PendingFile pending(path, PendingFile::Kind::Collection, newFileErrors(path));
    try {
        Database database(pending.path(), Database::Access::ReadWrite);
        beginNewCollection(database);
        fill(database);
        database.exec("COMMIT");
    } catch (const std::bad_alloc&) {
        // Passed on unchanged, because reasonOf recognises running out of memory by its type.
        throw;
    } catch (const std::exception& e) {
        throw Failure(path + ": " + e.what());
    }
    warnIfUncertain(path, pending.publish());
}

} // namespace kordemon::kvexdb
