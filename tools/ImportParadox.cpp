// kvexdb import-paradox: brings the old program's collection (a Paradox table with its blob
// file) over into a new task table file, field for field.

#include "Collection.h"
#include "Command.h"
#include "CommandLine.h"
#include "CommandTexts.h"
#include "Database.h"
#include "Folder.h"
#include "FormatError.h"
#include "ImportTexts.h"
#include "Messages.h"
#include "NewCollection.h"
#include "ProgressLine.h"
#include "TaskTable.h"
#include "TextCodec.h"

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

struct Options {
    fs::path oldTable;
    fs::path newFile;
    std::optional<CodePage> encoding;
};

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

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The blob file has the table's name with the extension .MB, in any letter case (the old
// program ran on a file system that ignores case). Whatever the name leads to: the reader refuses
// anything but a regular file and says what it is.
std::optional<fs::path> findBlobFile(const fs::path& table) {
    const std::string wanted = lowerAscii(table.stem().string() + ".mb");
    const fs::path folder = table.parent_path();
    for (const std::string& name : namesInFolder(folder.string()))
        if (lowerAscii(name) == wanted)
            return folder / name;
    return std::nullopt;
}

const char* codePageName(CodePage codePage) {
    return codePage == CodePage::Cp866 ? "cp866" : "cp1251";
}

struct Encoding {
    CodePage codePage;
    const char* reason;
};

Encoding chooseEncoding(const Options& options, std::uint16_t driverCodePage) {
    if (options.encoding)
        return {*options.encoding, texts::imported::byOption};
    if (driverCodePage == 866)
        return {CodePage::Cp866, texts::imported::byDriver};
    if (driverCodePage == 1251)
        return {CodePage::Windows1251, texts::imported::byDriver};
    return {CodePage::Windows1251, texts::imported::byDefault};
}

// Runs a statement that returns no rows, and makes it ready to run again.
void run(Database& database, sqlite3_stmt* statement) {
    if (const int rc = sqlite3_step(statement); rc != SQLITE_DONE)
        database.fail(rc);
    database.check(sqlite3_reset(statement));
}

int bindOptionalInt(sqlite3_stmt* statement, int column, const std::optional<std::int32_t>& v) {
    return v ? sqlite3_bind_int(statement, column, *v) : sqlite3_bind_null(statement, column);
}

// A value beyond SQLite's length limit fails here with SQLite's own "too big" error.
int bindOptionalBytes(sqlite3_stmt* statement, int column, const std::optional<std::string>& v,
                      bool asText) {
    if (!v)
        return sqlite3_bind_null(statement, column);
    if (asText)
        return sqlite3_bind_text64(statement, column, v->data(), v->size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    return sqlite3_bind_blob64(statement, column, v->data(), v->size(), SQLITE_STATIC);
}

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
constexpr const char* insertKeptSql = "INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* insertSideSql = "INSERT INTO Renumbered (Kvex, Level, Pr, Dec) "
                                      "VALUES (?2, ?3, ?4, ?5)";
constexpr const char* moveSideSql = "INSERT INTO Kvex (Kvex, Level, Pr, Dec) "
                                    "SELECT Kvex, Level, Pr, Dec FROM Renumbered ORDER BY rowid";
// New tasks must not take the numbers of tasks deleted in the old program either.
constexpr const char* raiseSequenceSql =
    "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'Kvex'";
constexpr const char* startSequenceSql =
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'Kvex', ?1 WHERE ?1 > 0 AND NOT EXISTS "
    "(SELECT 1 FROM sqlite_sequence WHERE name = 'Kvex')";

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
        const bool keepsId = task.id && usedIds.insert(*task.id).second;
        sqlite3_stmt* statement = keepsId ? keep.get() : side.get();
        std::optional<std::string> text;
        if (task.text)
            text = codePageToUtf8(*task.text, codePage);
        if (keepsId)
            db.check(sqlite3_bind_int(statement, 1, *task.id));
        db.check(bindOptionalBytes(statement, 2, text, true));
        db.check(bindOptionalInt(statement, 3, task.level));
        db.check(bindOptionalInt(statement, 4, task.subjectCode));
        db.check(bindOptionalBytes(statement, 5, task.picture, false));
        run(db, statement);
        ++summary.tasks;
        summary.renumbered += keepsId ? 0 : 1;
        summary.textBytes += text ? text->size() : 0;
        summary.pictures += task.picture ? 1 : 0;
        summary.pictureBytes += task.picture ? task.picture->size() : 0;
        progress.show([&] {
            return texts::imported::progress + std::to_string(summary.tasks) + texts::imported::of +
                   std::to_string(reader.header().declaredRecords);
        });
    };
    // A value the engine would refuse is refused before it is read, not after it fills memory.
    reader.forEachTask(
        copyTask, static_cast<std::uint64_t>(sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, -1)));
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
              << texts::imported::encoding << codePageName(encoding.codePage) << encoding.reason
              << '\n';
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
        const paradox::FileSource table(options.oldTable);
        const std::optional<fs::path> blobPath = findBlobFile(options.oldTable);
        if (!blobPath)
            throw paradox::FormatError(paradox::texts::blobFileMissing +
                                       options.oldTable.stem().string() + ".MB");
        const paradox::FileSource blobs(*blobPath);
        const paradox::TaskTableReader reader(table, &blobs);
        const Encoding encoding = chooseEncoding(options, reader.header().codePage);

        const std::string newName = options.newFile.string();
        PendingFile pending(newName, PendingFile::Kind::Collection, newFileErrors(newName));
        Summary summary;
        {
            Database db(pending.path(), Database::Access::ReadWrite);
            db.exec("PRAGMA temp_store=FILE");
            beginNewCollection(db);
            summary = copyTasks(reader, encoding.codePage, db);
            db.exec("DROP TABLE Renumbered");
            db.exec("COMMIT");
        }
        const Uncertainty uncertain = pending.publish();
        afterCommit(texts::collectionWrittenSummaryLost, [&] {
            printSummary(summary, encoding, reader.header());
            warnIfUncertain(newName, uncertain);
        });
    } catch (const paradox::FormatError& e) {
        throw Failure(oldName + ": " + e.what());
    }
    return exitDone;
}

} // namespace

int runImportParadox(const CommandLine& line) {
    return importParadox(parseOptions(line));
}

} // namespace kordemon::kvexdb
