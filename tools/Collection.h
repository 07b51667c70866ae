#pragma once

#include "Choice.h"
#include "Database.h"
#include "SearchIndex.h"

#include <string>
#include <vector>

namespace kordemon::kvexdb {

// The collection named on the command line is there and is a regular file (a FIFO would block
// the open for ever, a device or a folder holds no collection); throws Failure saying which it
// is not.
void requireCollectionFile(const std::string& path);

// The collection named on the command line, opened. Throws Failure with one message for each
// way it can fail: missing, no regular file, no task collection, busy with another program's
// write, or blocked by a journal left beside it.
Database openCollection(const std::string& path, Database::Access access);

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
    // The tasks whose wording matches the query, best first, each hit between the marks; the
    // index in the cache catches up with the collection first. Throws Failure for a query that
    // says nothing searchable.
    std::vector<search::Hit> search(std::string_view query, const search::Marks& marks);

    // One task's wording and picture, read only when the sheet needs them.
    Content content(int id);

private:
    [[noreturn]] void fail() const;

    Database m_database;
    PreparedStatement m_content;
};

} // namespace kordemon::kvexdb
