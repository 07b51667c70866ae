/*
 * Builds a new collection under a temporary name and publishes it at the wanted path once it is
 * filled. makeNewCollection holds the pending file; fillNewCollection opens it, begins the
 * transaction through beginNewCollection, runs the caller's fill and commits. What goes wrong in
 * the filling becomes a Failure with the path in front, except running out of memory, which passes
 * through unchanged.
 */
#include "sheets/NewCollection.h"

#include "sheets/SheetError.h"
#include "store/Database.h"
#include "store/Schema.h"

#include <new>

namespace kordemon::sheets {

NamedFileErrors newFileErrors(const std::string& path) {
    const auto failure = [path](const std::string& reason) { return Error(path + ": " + reason); };
    return {failure, failure};
}

void beginNewCollection(Database& database) {
    // SQLite cannot leave or enter WAL inside a transaction, so the journal mode is set before
    // BEGIN.
    database.exec("PRAGMA journal_mode=DELETE");
    database.exec("BEGIN IMMEDIATE");
    database.exec(taskTableSchema);
    const std::string identity =
        "PRAGMA application_id = " + std::to_string(taskTableApplicationId) +
        "; PRAGMA user_version = " + std::to_string(taskTableFormatVersion);
    database.exec(identity.c_str());
}

namespace {

void fillNewCollection(const std::string& path, const std::string& building,
                       const std::function<void(Database&)>& fill) {
    try {
        // The connection lives in this block alone, so it is gone before makeNewCollection
        // publishes the file.
        Database database(building, Database::Access::ReadWrite);
        beginNewCollection(database);
        fill(database);
        database.exec("COMMIT");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(path + ": " + e.what());
    }
}

} // namespace

// The new file's own errors (the name taken, a journal beside it, a failed sync) already name it.
Uncertainty makeNewCollection(const std::string& path, const std::function<void(Database&)>& fill) {
    try {
        PendingFile pending(path, PendingFile::Kind::Collection, newFileErrors(path));
        fillNewCollection(path, pending.path(), fill);
        return pending.publish();
    } catch (const Error& e) {
        throw Failure(e.what());
    }
}

} // namespace kordemon::sheets
