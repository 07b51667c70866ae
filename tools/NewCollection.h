#pragma once

#include "NamedFile.h"

#include <functional>
#include <string>

namespace kordemon {
class Database;
}

// What every file that kvexdb makes shares: a collection built whole under a temporary name and
// published, with the layout and identity written in the transaction that fills it; and a word
// on what is not yet certain once a file is in place.
namespace kordemon::kvexdb {

// On a new, empty file: the rollback journal, then one write transaction that holds the task
// table and the file's identity; the caller fills the table and commits.
void beginNewCollection(Database& database);

// Makes a new collection at the path, which must not exist yet (nor a journal under its name),
// and has `fill` put its tasks in within the one transaction. Nothing appears at the path unless
// the whole collection is made; a failure throws Failure naming the path.
void makeNewCollection(const std::string& path, const std::function<void(Database&)>& fill);

// The errors of a new file at the path, each with the system's reason.
NamedFileErrors newFileErrors(const std::string& path);

// Prints a warning for a file that is in place, when something about it is not certain.
void warnIfUncertain(const std::string& path, const Uncertainty& uncertainty);

} // namespace kordemon::kvexdb
