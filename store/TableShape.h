#pragma once

#include <string>

struct sqlite3;

namespace kordemon::task {

// Whether the table Kvex in the connection's main file is one the table component works with:
// a table with row IDs, each of the five fields there and of its family, and ID the row key, so
// that each task has one key of its own. Raises Error with the component's text for the first
// thing that does not fit, behind "owner: " where the component names itself, with the file
// concerned; returns the engine's result code, SQLITE_OK when it fits.
int checkTaskTable(sqlite3* db, const std::string& owner, const std::string& filePath);

} // namespace kordemon::task
