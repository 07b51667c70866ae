#pragma once

#include <functional>
#include <string>

namespace kordemon {
class Database;
}

// What every collection that kvexdb makes shares: an exclusive claim on its name, and the layout
// and identity written in the transaction that fills it.
namespace kordemon::kvexdb {

// On a new, empty file: the rollback journal, then one write transaction that holds the task
// table and the file's identity; the caller fills the table and commits.
void beginNewCollection(Database& database);

// Makes a new collection at the path, which must not exist yet, and has `fill` put its tasks in
// within the one transaction. Any failure removes the new file and throws Failure naming it.
void makeNewCollection(const std::string& path, const std::function<void(Database&)>& fill);

} // namespace kordemon::kvexdb
