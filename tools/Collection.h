#pragma once

#include "Choice.h"
#include "Database.h"

#include <string>
#include <vector>

namespace kordemon::kvexdb {

// Every command checks the collection named on its command line here before it opens it: a FIFO
// would block the open for ever, a device or a folder holds no collection. Throws Failure naming
// what the name leads to; a name that leads nowhere is left to the command.
void refuseNonRegularFile(const std::string& path);

// The task table opened for reading only: nothing a list or a sheet does can change the file.
class Collection {
public:
    // Throws Failure with the teacher's message when the file cannot be opened or read.
    explicit Collection(const std::string& path);
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // Every task in ID order, without its picture; the wording read as the window reads it.
    std::vector<TaskSummary> summaries();

    struct Content {
        std::string text;    // UTF-8
        std::string picture; // the stored picture value, byte for byte
    };
    // One task's wording and picture, read only when the sheet needs them.
    Content content(int id);

private:
    [[noreturn]] void fail() const;

    Database m_database;
    PreparedStatement m_content;
};

} // namespace kordemon::kvexdb
