#pragma once

#include "Choice.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace kordemon::kvexdb {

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

    std::string m_path;
    // Owned from the first moment, so that a constructor that throws still closes them.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_db{nullptr, &sqlite3_close};
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> m_content{nullptr, &sqlite3_finalize};
};

} // namespace kordemon::kvexdb
