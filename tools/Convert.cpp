// kvexdb convert: copies the tasks of a table that other tools made into a new file with the
// task table's own layout, which kordemon opens.

#include "sheets/Collection.h"
#include "sheets/NewCollection.h"
#include "store/Database.h"
#include "store/TextCodec.h"
#include "store/Texts.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/ImportTexts.h"
#include "tools/Messages.h"
#include "tools/ProgressLine.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace kordemon::kvexdb {

namespace {

// The first %s takes the tasks copied so far and the second the total of the first pass in
// copyTasks, in that order.
constexpr const char* copiedProgress = "копирование: %s из %s";

// The order is a contract: fieldColumns returns its names in it, the SELECT of copyTasks lists
// them in it, and so columns 0 to 4 of a row are these fields and go to parameters 1 to 5 of the
// INSERT.
constexpr const char* fieldNames[] = {"ID", "Kvex", "Level", "Pr", "Dec"};

// Makes an SQL identifier of a name taken from the old file: it is wrapped in double quotes and a
// quote inside is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string quoted(const std::string& name) {
    std::string result = "\"";
    for (char c : name)
        result += c == '"' ? std::string("\"\"") : std::string(1, c);
    return result + "\"";
}

// The stored names of the five fields, matched without regard to letter case.
std::vector<std::string> fieldColumns(Database& old) {
    const auto kind = old.prepare(
        "SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = 'Kvex' COLLATE "
        "NOCASE");
    if (sqlite3_step(kind.get()) != SQLITE_ROW)
        throw Failure(std::string(texts::noTaskTableInOld));
    // The text is copied because SQLite's pointer lasts only until the statement moves on. A view
    // of the same name is listed here as well, with the type "view", and is refused below.
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(kind.get(), 0));
    if (type != "table")
        throw Failure(texts::fill(texts::taskTableNotATable, {type}));
    // An empty string marks a field not found yet. Columns with other names are passed over, so a
    // table may have more than the five fields.
    std::vector<std::string> columns(std::size(fieldNames));
    const auto info = old.prepare("SELECT name FROM pragma_table_info('Kvex')");
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0));
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (strcasecmp(name.c_str(), fieldNames[i]) == 0)
                columns[i] = name;
    }
    // The first missing field, in the order of fieldNames, is the one the message names.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].empty())
            throw Failure(texts::fill(texts::fieldMissing, {fieldNames[i]}));
    return columns;
}

// A value of the row as bytes. The engine gives a null pointer for an empty value, and also when
// it runs out of memory converting one: that must stop the copy, not store the task without it.
std::string_view columnBytes(Database& old, sqlite3_stmt* row, int column) {
    // The bytes are asked for before their count, because the first call may convert the value and
    // the count has to describe the converted form. The view returned points into the row and ends
    // when the statement steps on.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
    if (!bytes && sqlite3_errcode(old.handle()) == SQLITE_NOMEM)
        old.fail(SQLITE_NOMEM);
    // An empty value gets a non-null pointer on purpose: binding a null pointer would store NULL
    // in the new file where the old one had an empty value.
    return {bytes ? bytes : "", size};
}

// Gives the key only where it is a whole number: 12 and 12.0 both give 12, while 12.5, NULL and
// the text "12" give nothing, and the task is then renumbered.
std::optional<std::int64_t> integerId(sqlite3_stmt* row) {
    switch (sqlite3_column_type(row, 0)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(row, 0);
    case SQLITE_FLOAT: {
        const double value = sqlite3_column_double(row, 0);
        // The bound lies just below 2^53, about 9.007e15, up to which a double holds every whole
        // number exactly; beyond it two different keys could look the same.
        if (std::trunc(value) == value && std::abs(value) < 9.0e15)
            return static_cast<std::int64_t>(value);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The summary for the user. Renumbered tasks are also counted in tasks, and textsConverted counts
// only texts whose bytes changed on the way to UTF-8.
struct Counts {
    std::int64_t tasks = 0;
    std::int64_t renumbered = 0;
    std::int64_t textsConverted = 0;
};

// Shows how far the copy is, on a terminal only and only once it has taken a second.
Counts copyTasks(Database& old, Database& created, const std::vector<std::string>& columns) {
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        select += (i ? ", " : "") + quoted(columns[i]);
    select += " FROM main.Kvex";

    // A key is kept where it is an integer that no other task carries.
    std::map<std::int64_t, int> uses;
    std::int64_t total = 0;
    // Starting at 0 makes new numbers begin at 1 even if the old file has no usable or only
    // negative IDs.
    std::int64_t largest = 0;
    const auto scan = old.prepare(select.c_str());
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
        ++total;
        // The first pass only counts, because whether an ID is unique is not known before the last
        // row. Repeated IDs raise largest too.
        if (const auto id = integerId(scan.get())) {
            ++uses[*id];
            largest = std::max(largest, *id);
        }
    }
    // A loop that ended on an error has seen only some of the IDs, and unique ones could not be
    // told from repeated ones.
    if (rc != SQLITE_DONE)
        old.fail(rc);

    Counts counts;
    ProgressLine progress;
    const auto rows = old.prepare(select.c_str());
    const auto insert =
        created.prepare("INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* in = insert.get();
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = rows.get();
        const auto id = integerId(row);
        // Of tasks sharing an ID none keeps it. With IDs 1, 2, 2, 5 the first and last stay, the
        // two in between become 6 and 7, and renumbered is 2.
        if (id && uses[*id] == 1) {
            created.check(sqlite3_bind_int64(in, 1, *id));
        } else {
            // Tested before the increment, which would overflow at the largest 64-bit number.
            if (largest == std::numeric_limits<std::int64_t>::max())
                throw Failure(texts::fill(texts::noKeyLeft, {std::to_string(largest)}));
            created.check(sqlite3_bind_int64(in, 1, ++largest));
            ++counts.renumbered;
        }
        // A NULL text is simply not bound, and an unbound parameter stores NULL.
        if (sqlite3_column_type(row, 1) != SQLITE_NULL) {
            const std::string_view text = columnBytes(old, row, 1);
            const std::string utf8 = storedTextToUtf8(text);
            counts.textsConverted += utf8 != text;
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once; utf8 is gone at the end of
            // this block, before the statement runs.
            created.check(sqlite3_bind_text64(in, 2, utf8.data(), utf8.size(), SQLITE_TRANSIENT,
                                              SQLITE_UTF8));
        }
        // Level and Pr are handed over as values with their type, not read as numbers, so an odd
        // entry is not forced to 0 here.
        created.check(sqlite3_bind_value(in, 3, sqlite3_column_value(row, 2)));
        created.check(sqlite3_bind_value(in, 4, sqlite3_column_value(row, 3)));
        if (sqlite3_column_type(row, 4) != SQLITE_NULL) {
            const std::string_view picture = columnBytes(old, row, 4);
            created.check(
                sqlite3_bind_blob64(in, 5, picture.data(), picture.size(), SQLITE_TRANSIENT));
        }
        if (const int stored = sqlite3_step(in); stored != SQLITE_DONE)
            created.fail(stored);
        // The reset must precede the next binding. Clearing is needed as well, since a reset keeps
        // the bound values and a task without text or picture would get those of the task before
        // it.
        sqlite3_reset(in);
        sqlite3_clear_bindings(in);
        ++counts.tasks;
        progress.show([&] {
            return fillIn(copiedProgress, {std::to_string(counts.tasks), std::to_string(total)});
        });
    }
    if (rc != SQLITE_DONE)
        old.fail(rc);
    return counts;
}

Counts convert(const std::string& oldPath, const std::string& newPath) {
    requireCollectionFile(oldPath);
    Database old(oldPath, Database::Access::ReadOnly);
    old.exec("BEGIN"); // one consistent reading of the old file
    // The lambda lets columns be const and puts the path before the reason, as the failures of
    // fieldColumns do not say which file they mean.
    const std::vector<std::string> columns = [&] {
        try {
            return fieldColumns(old);
        } catch (const Failure& e) {
            throw Failure(oldPath + ": " + e.what());
        }
    }();
    // Declared outside because the callback below has no result of its own to carry the counts
    // back. The file is made before warnIfUncertain is entered, since its arguments are evaluated
    // first.
    Counts counts;
    warnIfUncertain(newPath, makeNewCollection(newPath, [&](Database& created) {
                        counts = copyTasks(old, created, columns);
                    }));
    return counts;
}

} // namespace

int runConvert(const CommandLine& line) {
    const Counts counts = convert(std::string(line.operands[0]), std::string(line.operands[1]));
    // The new file is already in place, so a failure to print must be told apart from a failed
    // conversion.
    afterCommit(texts::collectionWrittenSummaryLost, [&] {
        std::cout << texts::convertedTasks << counts.tasks << '\n'
                  << texts::convertedRenumbered << counts.renumbered << '\n'
                  << texts::convertedTexts << counts.textsConverted << '\n';
    });
    return exitDone;
}

} // namespace kordemon::kvexdb
