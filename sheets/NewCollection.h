#pragma once

#include "store/NamedFile.h"

#include <functional>
#include <string>

namespace kordemon {
class Database;
}

// What every collection that kvexdb and the second window make shares: built whole under a
// temporary name and published, with the layout and identity written in the transaction that
// fills it.
namespace kordemon::sheets {

// On a new, empty file: the rollback journal, then one write transaction that holds the task
// table and the file's identity; the caller fills the table and commits.
void beginNewCollection(Database& database);

// Makes a new collection at the path, which must not exist yet (nor a journal under its name),
// and has `fill` put its tasks in within the one transaction. Nothing appears at the path unless
// the whole collection is made; a failure throws Failure naming the path. Returns what is not
// certain about the file now in place.
Uncertainty makeNewCollection(const std::string& path, const std::function<void(Database&)>& fill);

// The errors of a new file at the path, each with the system's reason.
NamedFileErrors newFileErrors(const std::string& path);

} // namespace kordemon::sheets
