// kvexdb check: whether the file is sound, the window would open it and show its pictures, and no
// journal of an interrupted write lies beside it; one line for a sound file, one per finding.

#include "pictures/PictureValue.h"
#include "sheets/Collection.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/LeftoverJournal.h"
#include "store/SideData.h"
#include "store/Table.h"
#include "store/Texts.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/SafetyTexts.h"

#include <sqlite3.h>

#include <filesystem>
#include <iostream>

namespace kordemon::kvexdb {

namespace {

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// The engine's text without the file name that Database puts on a line of its own.
std::string engineText(const std::exception& e) {
    const std::string text = e.what();
    return text.substr(0, text.find('\n'));
}

std::vector<std::string> column(Database& database, const char* sql) {
    const PreparedStatement statement = database.prepare(sql);
    std::vector<std::string> values;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        values.emplace_back(text ? text : "");
    }
    if (rc != SQLITE_DONE)
        database.fail(rc);
    return values;
}

std::string integrityFindings(Database& database) {
    std::string findings;
    for (const std::string& line : column(database, "PRAGMA integrity_check(10)"))
        if (line != "ok")
            findings += (findings.empty() ? "" : "; ") + line;
    return findings;
}

// A KvexTrash that is there must be the one the program writes.
bool trashFits(Database& database) {
    const auto kind = column(database, "SELECT type FROM sqlite_schema WHERE name = 'KvexTrash'");
    if (kind.empty())
        return true;
    const std::vector<std::string> expected{"Entry", "At",    "Kind", "ID",
                                            "Kvex",  "Level", "Pr",   "Dec"};
    return kind.front() == "table" &&
           column(database, "SELECT name FROM pragma_table_info('KvexTrash')") == expected;
}

std::string count(Database& database, const char* sql) {
    const auto values = column(database, sql);
    return values.empty() ? "0" : values.front();
}

// What keeps the window from opening the file, the way its error report would say it; empty when
// it opens.
std::string openingProblem(const std::string& file) {
    try {
        TTable table(file);
        table.setTableName(file);
        table.Open();
    } catch (const Error& e) {
        std::string text = engineText(e);
        if (text.starts_with(file + ": "))
            text.erase(0, file.size() + 2);
        return text;
    }
    return {};
}

int report(const std::string& line, int code) {
    std::cout << oneLine(line) << '\n';
    return code;
}

const char* reasonFor(PictureProblem problem) {
    switch (problem) {
    case PictureProblem::None:
        break;
    case PictureProblem::DamagedBitmap:
        return texts::pictureDamagedBitmap;
    case PictureProblem::Metafile:
        return texts::pictureMetafile;
    case PictureProblem::NotABitmap:
        return texts::pictureNotBitmap;
    }
    return nullptr;
}

// Each task whose picture the window cannot show, on a line of its own; whether there was one.
bool reportUnshownPictures(Database& database, const std::string& file) {
    const PreparedStatement statement =
        database.prepare("SELECT ID, Dec FROM Kvex WHERE length(Dec) > 0 ORDER BY ID");
    bool found = false;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement.get(), 1));
        const std::string_view value(bytes, std::size_t(sqlite3_column_bytes(statement.get(), 1)));
        if (const char* reason = reasonFor(pictureProblem(value))) {
            const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
            report(fillIn(texts::checkUnshownPicture, {file, id, reason}), exitFault);
            found = true;
        }
    }
    if (rc != SQLITE_DONE)
        database.fail(rc);
    return found;
}

// Journals the engine would apply at the next open, on a line each; whether there was one. The
// file is not opened then: what it holds depends on a journal that may not even be its own.
bool reportLeftoverJournals(const std::string& file) {
    const std::vector<std::string> journals = leftoverJournals(file);
    for (const std::string& journal : journals)
        report(fillIn(texts::checkLeftoverJournal, {file, journal}), exitFault);
    return !journals.empty();
}

std::string idList(const std::vector<std::int64_t>& ids) {
    std::string list;
    for (const std::int64_t id : ids)
        list += (list.empty() ? "" : ", ") + std::to_string(id);
    return list;
}

// Answers and tags whose task another tool deleted: told, and removed only when asked to.
// Whether a fault is left.
bool reportOrphanSideData(Database& database, const std::string& file, bool repair) {
    const std::vector<std::int64_t> orphans = side::orphans(database);
    if (orphans.empty())
        return false;
    if (!repair) {
        report(fillIn(texts::checkOrphanSideData, {file, idList(orphans), file}), exitFault);
        return true;
    }
    Database writable = openCollection(file, Database::Access::ReadWrite);
    report(fillIn(texts::checkOrphansRemoved, {file, idList(side::removeOrphans(writable))}),
           exitDone);
    return false;
}

} // namespace

int runCheck(const CommandLine& line) {
    const std::string file(line.operands[0]);
    requireCollectionFile(file);
    if (reportLeftoverJournals(file))
        return exitFault;

    try {
        Database database(file, Database::Access::ReadOnly);
        if (const std::string findings = integrityFindings(database); !findings.empty())
            return report(fillIn(texts::checkDamaged, {file, findings}), exitFault);
        if (const std::string problem = openingProblem(file); !problem.empty())
            return report(fillIn(texts::checkWrongTable, {file, problem}), exitFault);
        if (!trashFits(database))
            return report(fillIn(texts::checkWrongTrash, {file}), exitFault);
        if (reportUnshownPictures(database, file))
            return exitFault;
        if (reportOrphanSideData(database, file, line.has("--repair")))
            return exitFault;
        const bool hasTrash =
            count(database, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'KvexTrash'") != "0";
        return report(fillIn(texts::checkSound,
                             {file, count(database, "SELECT COUNT(*) FROM Kvex"),
                              hasTrash ? count(database, "SELECT COUNT(*) FROM KvexTrash") : "0"}),
                      exitDone);
    } catch (const Error& e) {
        return report(fillIn(texts::checkUnreadable, {file, engineText(e)}), exitFault);
    }
}

} // namespace kordemon::kvexdb
