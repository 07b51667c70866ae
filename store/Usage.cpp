/*
 * Writes down which tasks went on a sheet and reads those uses back for one task at a time.
 * record() adds a row for each task of each variant inside a single write transaction and stores
 * the class twice, as written and as the key from classKey(). Reader prepares its query once and
 * runs it again for each task. Days and times are kept as zero-padded text, so comparing the text
 * compares the moments; the newest-first order of the query depends on that.
 */
#include "store/Usage.h"

#include "store/Schema.h"
#include "store/Statement.h"
#include "store/TextFold.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace kordemon::usage {

namespace {

constexpr std::string_view blanks = " \t\r\n\v\f";

// The zero padding keeps text order equal to date order: 5 March 2024 becomes "2024-03-05", which
// sorts before "2024-11-01".
std::string dayText(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                  unsigned(day.day()));
    return text;
}

// The moment as the log keeps it, "YYYY-MM-DD HH:MM:SS".
std::string timeText(const backup::Moment& moment) {
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", int(moment.time.hours().count()),
                  int(moment.time.minutes().count()), int(moment.time.seconds().count()));
    return dayText(moment.day) + time;
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go away before the statement
// is run.
void bindText(sqlite3_stmt* statement, int place, const std::string& text) {
    sqlite3_bind_text64(statement, place, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

std::string classKey(std::string_view className) {
    std::string key = foldWord(className);
    // Blanks inside the name go too, not only those at its ends.
    key.erase(std::remove_if(key.begin(), key.end(),
                             [](char c) { return blanks.find(c) != std::string_view::npos; }),
              key.end());
    return key;
}

std::string firstDayOf(const backup::Moment& now, int days) {
    // The subtraction is done on a count of days, so it crosses months and years correctly:
    // 2024-03-01 less 1 day is 2024-02-29.
    return dayText(std::chrono::sys_days(now.day) - std::chrono::days(days));
}

void record(Database& database, const Sheet& sheet, const backup::Moment& at) {
    const std::string className = trimmed(sheet.className);
    const std::string key = classKey(className);
    const std::string when = timeText(at);
    WriteTransaction transaction(database);
    // The table has to exist before the insert below can be prepared.
    database.exec(usageSchema);
    const PreparedStatement insert = database.prepare(
        "INSERT INTO KvexUsage (ID, At, Variant, Position, Title, Class, Folded) "
        "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7 WHERE EXISTS (SELECT 1 FROM Kvex WHERE ID = ?1)");
    // These values are the same for the whole sheet. sqlite3_reset() keeps bindings, so the loop
    // binds only the id, the variant and the position again.
    bindText(insert.get(), 2, when);
    bindText(insert.get(), 5, sheet.title);
    bindText(insert.get(), 6, className);
    bindText(insert.get(), 7, key);
    for (std::size_t variant = 0; variant < sheet.variants.size(); ++variant) {
        int position = 0;
        for (const int id : sheet.variants[variant]) {
            sqlite3_reset(insert.get());
            sqlite3_bind_int64(insert.get(), 1, id);
            sqlite3_bind_int(insert.get(), 3, int(variant) + 1);
            // Positions start at 1 in each variant, and a deleted task still uses up its number:
            // with tasks 5, 9, 7 and 9 deleted, the rows get positions 1 and 3.
            sqlite3_bind_int(insert.get(), 4, ++position);
            const int rc = sqlite3_step(insert.get());
            if (rc != SQLITE_DONE)
                database.fail(rc);
        }
    }
    transaction.commit({});
}

// The table is looked for only here. A reader made before the first sheet is recorded goes on
// returning no uses after that.
Reader::Reader(Database& database)
    : m_database(&database)
    , m_uses(database.hasTable("KvexUsage")
                 ? database.prepare("SELECT At, Title, Class, Variant, Position FROM KvexUsage "
                                    "WHERE ID = ? ORDER BY At DESC, Variant, Position")
                 : PreparedStatement()) {}

std::vector<Use> Reader::of(std::int64_t id) {
    std::vector<Use> uses;
    if (!m_uses)
        return uses;
    const StatementUse use(m_uses.get());
    sqlite3_bind_int64(m_uses.get(), 1, id);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(m_uses.get())) == SQLITE_ROW)
        uses.push_back({columnBytes(m_uses.get(), 0), columnBytes(m_uses.get(), 1),
                        columnBytes(m_uses.get(), 2), sqlite3_column_int(m_uses.get(), 3),
                        sqlite3_column_int(m_uses.get(), 4)});
    // The loop stops at anything that is not a row, so a failure must be told from the normal end
    // here, or a partial list would pass as complete.
    if (rc != SQLITE_DONE)
        m_database->fail(rc);
    return uses;
}

} // namespace kordemon::usage
