#pragma once

#include "store/Error.h"

#include <string>

namespace kordemon {

class Database;

namespace task {

// Raised when the file's Kvex is no table the component can work with; the text says why.
class TableRefused : public Error {
public:
    using Error::Error;
};

// Whether the table Kvex in the connection's main file is one the table component works with:
// a table with row IDs, each of the five fields there and of its family, and ID the row key, so
// that each task has one key of its own. Raises TableRefused with the component's text for the
// first thing that does not fit, behind "owner: " where the component names itself, with the
// file concerned; an engine failure is raised as the connection's Error.
void checkTaskTable(Database& database, const std::string& owner);

} // namespace task

} // namespace kordemon
