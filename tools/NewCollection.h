#pragma once

#include <string>

namespace kordemon {
class Database;
}

// What every collection that kvexdb makes shares: an exclusive claim on its name, and the layout
// and identity written in the transaction that fills it.
namespace kordemon::kvexdb {

// Claims the path with an exclusive create, so that no existing file is ever touched.
void createEmptyFile(const std::string& path);

// On a new, empty file: the rollback journal, then one write transaction that holds the task
// table and the file's identity; the caller fills the table and commits.
void beginNewCollection(Database& database);

} // namespace kordemon::kvexdb
