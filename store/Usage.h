#pragma once

#include "store/Backup.h"
#include "store/Database.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The usage log beside Kvex (see Schema.h): which task went on which sheet, for which class and
// when. Reading never makes the table; the first sheet recorded does.
namespace kordemon::usage {

// One use of a task.
struct Use {
    std::string at; // local time, "YYYY-MM-DD HH:MM:SS"
    std::string title;
    std::string className; // as written on the sheet; empty: none
    int variant = 0;
    int position = 0;

    bool operator==(const Use&) const = default;
};

// A sheet whose use is recorded: its title, its class (empty: none) and the tasks of each
// variant in sheet order.
struct Sheet {
    std::string title;
    std::string className;
    std::vector<std::vector<int>> variants;
};

// What tells two classes apart: any case, ё as е, blanks left out ("8 Б" is "8б").
std::string classKey(std::string_view className);

// The first of the last `days` days before the moment's day, "YYYY-MM-DD": a use on that day or
// later is within them (0 days: today only).
std::string firstDayOf(const backup::Moment& now, int days);

// Records that the sheet was written at the moment, in one write transaction that makes the
// table on first need. A task deleted since the sheet was laid out is left out. Raises Error
// when the log cannot be written; nothing is recorded then.
void record(Database& database, const Sheet& sheet, const backup::Moment& at);

// Reads the uses of task after task through one statement prepared once; in a file without the
// table no task was used, and the file is not touched.
class Reader {
public:
    explicit Reader(Database& database);
    // Whether the file had the table when the reader was made.
    bool hasTable() const { return bool(m_uses); }
    // Newest first.
    std::vector<Use> of(std::int64_t id);

private:
    Database* m_database;
    PreparedStatement m_uses;
};

} // namespace kordemon::usage
