// kvexdb import-paradox: brings the old program's collection (a Paradox table with its blob
// file) over into a new task table file, field for field.

#include "paradox/FormatError.h"
#include "sheets/Collection.h"
#include "sheets/NewCollection.h"
#include "sheets/OldTable.h"
#include "store/Database.h"
#include "store/TextCodec.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/ImportTexts.h"
#include "tools/Messages.h"
#include "tools/ProgressLine.h"

#include <sqlite3.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace kordemon::kvexdb {

namespace {

namespace fs = std::filesystem;
using paradox::OldTask;

// An empty encoding means none was named on the command line; chooseEncoding then decides with the
// help of the table's header.
struct Options {
    fs::path oldTable;
    fs::path newFile;
    std::optional<CodePage> encoding;
};

// Runs before a file is opened or created, so a wrong --encoding leaves nothing behind. The two
// words are matched exactly: CP866 in capitals is refused.
Options parseOptions(const CommandLine& line) {
    Options options;
    options.oldTable = line.operands[0];
    options.newFile = line.operands[1];
    if (const auto encoding = line.value("--encoding")) {
        if (*encoding == "cp1251")
            options.encoding = CodePage::Windows1251;
        else if (*encoding == "cp866")
            options.encoding = CodePage::Cp866;
        else
            throw UsageError(texts::fill(texts::badEncoding, {*encoding}));
    }
    return options;
}

const char* codePageName(CodePage codePage) {
    return codePage == CodePage::Cp866 ? "cp866" : "cp1251";
}

// Says in the summary why this code page was used. Default leaves the switch for the return at the
// end, so the function has a result on every path.
const char* encodingReason(EncodingSource source) {
    switch (source) {
    case EncodingSource::Chosen:
        return texts::imported::byOption;
    case EncodingSource::Driver:
        return texts::imported::byDriver;
    case EncodingSource::Default:
        break;
    }
    return texts::imported::byDefault;
}

// Runs a statement that returns no rows, and makes it ready to run again.
void run(Database& database, sqlite3_stmt* statement) {
    // SQLITE_ROW would count as a failure here too, so this is not for a SELECT.
    if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
        database.fail(rc);
    // A reset keeps the bound values, so whoever runs the statement again has to bind every
    // parameter that should change.
    database.check(sqlite3_reset(statement));
}

// Text is counted in bytes after conversion to UTF-8, pictures in bytes as read. Renumbered tasks
// are also included in tasks.
struct Summary {
    std::uint64_t tasks = 0;
    std::uint64_t pictures = 0;
    std::uint64_t pictureBytes = 0;
    std::uint64_t textBytes = 0;
    std::uint64_t renumbered = 0;
};

// Tasks whose ID is missing or taken wait in a side table and get new numbers at the end, after
// every kept ID is known, so that no new number can collide with a later old one.
constexpr const char* sideTableSql =
    "CREATE TEMP TABLE Renumbered (Kvex TEXT, Level SMALLINT, Pr SMALLINT, Dec BLOB)";
// The numbered parameters are shared with insertSideSql, where ?1 goes unused, so the same binding
// code serves both statements.
constexpr const char* insertKeptSql = "INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* insertSideSql = "INSERT INTO Renumbered (Kvex, Level, Pr, Dec) "
                                      "VALUES (?2, ?3, ?4, ?5)";
// No ID is given, so SQLite assigns the next one itself; ordering by rowid numbers the tasks in
// the order they were read.
constexpr const char* moveSideSql = "INSERT INTO Kvex (Kvex, Level, Pr, Dec) "
                                    "SELECT Kvex, Level, Pr, Dec FROM Renumbered ORDER BY rowid";
// New tasks must not take the numbers of tasks deleted in the old program either.
constexpr const char* raiseSequenceSql =
    "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'Kvex'";
// SQLite has no row for a table in sqlite_sequence until something is inserted into it, for
// example when no task kept its ID. The UPDATE then changes nothing, and this statement creates
// the row.
constexpr const char* startSequenceSql =
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'Kvex', ?1 WHERE ?1 > 0 AND NOT EXISTS "
    "(SELECT 1 FROM sqlite_sequence WHERE name = 'Kvex')";

// With 35 as the highest kept ID and lastAutoInc 40, the sequence rises from 35 to 40 and the next
// new task gets 41; a sequence already at 50 stays there.
void keepOldNumbering(Database& db, std::uint32_t lastAutoInc) {
    for (const char* sql : {raiseSequenceSql, startSequenceSql}) {
        const auto statement = db.prepare(sql);
        db.check(sqlite3_bind_int64(statement.get(), 1, lastAutoInc));
        run(db, statement.get());
    }
}

Summary copyTasks(const paradox::TaskTableReader& reader, CodePage codePage, Database& db) {
    db.exec(sideTableSql);
    const auto keep = db.prepare(insertKeptSql);
    const auto side = db.prepare(insertSideSql);
    std::unordered_set<std::int32_t> usedIds;
    Summary summary;
    ProgressLine progress;
    const auto copyTask = [&](const OldTask& task) {
        // The first task with an ID keeps it and later ones with the same ID go to the side table,
        // along with tasks that have none. The test for an ID comes first, so a missing one is
        // never dereferenced.
        const bool keepsId = task.id && usedIds.insert(*task.id).second;
        sqlite3_stmt* statement = keepsId ? keep.get() : side.get();
        // Lives outside the if so that the converted bytes still exist when the statement runs; it
        // stays empty for a task without text, which is not the same as an empty text.
        std::optional<std::string> text;
        if (task.text)
            text = codePageToUtf8(*task.text, codePage);
        if (keepsId)
            db.check(sqlite3_bind_int(statement, 1, *task.id));
        bindOldTask(db, statement, task, text);
        run(db, statement);
        ++summary.tasks;
        summary.renumbered += keepsId ? 0 : 1;
        summary.textBytes += text ? text->size() : 0;
        summary.pictures += task.picture ? 1 : 0;
        summary.pictureBytes += task.picture ? task.picture->size() : 0;
        // The total is what the table's header declares, which may differ from the number of tasks
        // found; printSummary reports such a difference.
        progress.show([&] {
            return texts::imported::progress + std::to_string(summary.tasks) + texts::imported::of +
                   std::to_string(reader.header().declaredRecords);
        });
    };
    // A value the engine would refuse is refused before it is read, not after it fills memory.
    reader.forEachTask(copyTask, static_cast<std::uint64_t>(db.longestValue()));
    // This place between the two steps matters: all kept IDs are stored by now, and the waiting
    // tasks have not been numbered yet. Moved behind the next line, it would let them take numbers
    // the old program had already given out.
    keepOldNumbering(db, reader.header().lastAutoInc);
    db.exec(moveSideSql);
    return summary;
}

void printSummary(const Summary& summary, const Encoding& encoding,
                  const paradox::TableHeader& header) {
    std::cout << texts::imported::tasks << summary.tasks << '\n'
              << texts::imported::pictures << summary.pictures << texts::imported::pictureBytes
              << summary.pictureBytes << '\n'
              << texts::imported::textBytes << summary.textBytes << '\n'
              << texts::imported::encoding << codePageName(encoding.codePage)
              << encodingReason(encoding.source) << '\n';
    // This and the following lines appear only when there is something to report, so an ordinary
    // import prints just the counts and the encoding.
    if (header.rebuildNeeded)
        std::cout << texts::imported::rebuildNeeded << '\n';
    if (header.declaredRecords != summary.tasks)
        std::cout << texts::imported::countDiffers << header.declaredRecords
                  << texts::imported::countFound << summary.tasks << '\n';
    if (summary.renumbered != 0)
        std::cout << texts::imported::renumbered << summary.renumbered << '\n';
}

int importParadox(const Options& options) {
    const std::string oldName = options.oldTable.string();
    requireCollectionFile(oldName);
    try {
        // Has to live until the summary is printed, since reader is only a reference into it and
        // its header is read again after the copy.
        const OldTable table(options.oldTable);
        const paradox::TaskTableReader& reader = table.reader();
        const Encoding encoding = chooseEncoding(options.encoding, reader.header().codePage);

        const std::string newName = options.newFile.string();
        // The work goes to pending.path(); the name the user asked for is taken only by publish()
        // at the end, after the commit.
        PendingFile pending(newName, PendingFile::Kind::Collection, newFileErrors(newName));
        Summary summary;
        {
            // The inner block closes the database before publish() is called, so no connection is
            // open on the file at that moment.
            Database db(pending.path(), Database::Access::ReadWrite);
            // Sends the side table, pictures included, to disk instead of memory. It has to come
            // before the transaction and before the table is created, because SQLite does not
            // change this setting inside a transaction and drops existing temporary tables when it
            // changes.
            db.exec("PRAGMA temp_store=FILE");
            beginNewCollection(db);
            summary = copyTasks(reader, encoding.codePage, db);
            db.exec("DROP TABLE Renumbered");
            // Ends the transaction begun in beginNewCollection, so the tasks and the raised
            // sequence are stored together or not at all.
            db.exec("COMMIT");
        }
        const Uncertainty uncertain = pending.publish();
        afterCommit(texts::collectionWrittenSummaryLost, [&] {
            printSummary(summary, encoding, reader.header());
            warnIfUncertain(newName, uncertain);
        });
    } catch (const paradox::FormatError& e) {
        // A format error speaks only of the table's contents; here it gets the file's name and
        // becomes a Failure like the other reasons shown to the user.
        throw Failure(oldName + ": " + e.what());
    }
    return exitDone;
}

} // namespace

int runImportParadox(const CommandLine& line) {
    return importParadox(parseOptions(line));
}

} // namespace kordemon::kvexdb
