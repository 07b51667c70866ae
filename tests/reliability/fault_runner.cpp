// Runs kvexdb (and a small driver of the task table) with one system call or allocation made to
// fail, or kills it at a random moment, and checks what it left behind.
//
//   fault_runner faults SCENARIO POINTS [all-errnos]
//       one run per fault point: POINTS calls of each kind, spread over all the calls a clean
//       run makes (0: every call); all-errnos tries both EIO and ENOSPC on every I/O call.
//       Each I/O point is tried twice: that call alone fails, and that call and every later
//       I/O call fail (a disk that stays full or broken).
//   fault_runner kills SCENARIO ROUNDS
//       ROUNDS runs killed with SIGKILL at a random moment of a clean run's duration
//   fault_runner drive FILE
//       the table driver: the task table operations, "done N" on stdout after each one returned
//
// After every run: a read-only source is unchanged byte for byte; every collection passes
// integrity_check and holds all its tasks; the final name holds a complete result or what it
// held before; a run that said it failed left no trace and one that said it succeeded left its
// whole result; no new file is left beside it. A killed run may leave hidden temporaries only
// when the next run of the same command removes them.

#include "store/MemoryStream.h"
#include "store/Table.h"
#include "tests/support/TaskFile.h"

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/paradox/ParadoxBuilder.h"

// Repeats a command many times, each time with one system call or allocation failing or with a
// kill at a random moment, and classifies what each run left on disk. A Scenario supplies the
// fixture, the command line and a judge; makePlaces builds the fixture once, freshWork copies it
// for each run, launch runs the command and verdictOf turns the folder listings and the judge's
// answer into an Outcome for Tally. The map of expectations is shared state: the result of
// cleanRun must be stored there before verdictOf or a judge runs, since they look it up by
// scenario name. The table scenario starts this same program in its drive mode, so main sets
// selfPath before a scenario's command is built. The self-check skips the fault and feeds forged
// folders through the same verdictOf.
extern char** environ;

namespace fs = std::filesystem;
using kordemon::testing::RawDb;
using kordemon::testing::readFile;
using kordemon::testing::TaskRow;
using kordemon::testing::writeFile;

namespace {

// ---------------------------------------------------------------------------------------------
// Running a program

struct Run {
    // Stays -1 unless the child ended by itself. verdictOf and sheetWithUses compare with -1 to
    // recognise a run ended by a signal, and a run stopped at the time limit has -1 here too.
    int exitCode = -1; // -1: ended by a signal
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
    std::set<std::string> fired; // "KIND N" of the fault made
    // Kind of call -> how often the run made it. faultPoints spreads its points over the clean
    // run's counts.
    std::map<std::string, unsigned long> counts;
    // Kind of call -> how many of its calls were made to fail. verdictOf looks for fsync and
    // fdatasync here, to catch a success that rests on a failed sync.
    std::map<std::string, unsigned long> failedCalls;
    // Wall time from just before the spawn until the child was reaped, so program start is
    // included. killLoop draws its kill moments from the clean run's value.
    double seconds = 0;
};

struct Launch {
    std::vector<std::string> arguments; // the program first
    // Added after the inherited entries. Being non-empty also makes launch ask for a fault report,
    // so a plain run passes nothing here.
    std::vector<std::string> environment;
    // Counted from just before the spawn. When unset, only the general time limit can end the run.
    std::optional<std::chrono::microseconds> killAfter;
};

constexpr auto kTimeLimit = std::chrono::seconds(60);

// Runs one program to its end and gathers its exit, output and fault report. The first argument
// must be a path, since posix_spawn does not search PATH. The three files in scratch are reused by
// each launch, so whoever wants to keep them must copy them before the next one.
Run launch(const Launch& what, const fs::path& scratch) {
    const fs::path outPath = scratch / "stdout", errPath = scratch / "stderr",
                   reportPath = scratch / "report";
    // A run without injection asks for no report. Without this removal the report of the run
    // before would be parsed as this run's faults and counts.
    fs::remove(reportPath);
    std::vector<std::string> environment;
    // Inherited fault settings and preloads are dropped, so that a run gets just those named in
    // what.environment and no variable stands twice in the list with two values.
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("KORDEMON_FAULT_") &&
            !std::string_view(*entry).starts_with("LD_PRELOAD="))
            environment.emplace_back(*entry);
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    // Qt's hashes are seeded at random, and the PDF writer lists fonts in hash order: a fixed
    // seed makes the same worksheet the same bytes, so that a changed one shows.
    environment.push_back("QT_HASH_SEED=0");
    environment.insert(environment.end(), what.environment.begin(), what.environment.end());
    if (!what.environment.empty())
        environment.push_back("KORDEMON_FAULT_REPORT=" + reportPath.string());
    // The vectors hold pointers into the strings of what.arguments and environment. The
    // environment must therefore be complete before this point: a later push_back could move its
    // strings and leave the pointers dangling.
    std::vector<char*> argv, envp;
    for (const auto& a : what.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Output goes to files, not pipes: the parent only polls and reads nothing until the child has
    // ended, so a child filling a pipe would block until the time limit. Standard input is
    // /dev/null, so a program that reads it meets the end at once.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    Run run;
    // posix_spawn returns the error instead of setting errno. Exit 3 is the runner's own failure,
    // apart from 1, which means that bad outcomes were found.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(3);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    bool killed = false;
    // Polls instead of blocking, so that the two deadlines can be watched. After a kill the loop
    // goes on until waitpid has reaped the child, which yields the real status: a child that
    // finished just before the signal still counts as having exited. Until it is reaped its
    // process number cannot be reused, so the signal cannot hit another process.
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!killed && what.killAfter && elapsed >= *what.killAfter) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        // The mark keeps a hang apart from a planned kill: killLoop does not count a timed-out run
        // as killed, and describe reports it as hung.
        if (!killed && elapsed >= kTimeLimit) {
            ::kill(child, SIGKILL);
            killed = true;
            run.timedOut = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else
        run.signal = WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    const std::string report = readFile(reportPath);
    // Splits the report into lines; a last line without a line break is taken too, as end is then
    // npos and at jumps to the size. For example "fired malloc 12" and "malloc 300" on two lines
    // give fired {"malloc 12"} and counts["malloc"] = 300.
    std::size_t at = 0;
    while (at < report.size()) {
        const std::size_t end = report.find('\n', at);
        const std::string line = report.substr(at, end - at);
        at = end == std::string::npos ? report.size() : end + 1;
        if (line.starts_with("fired ")) {
            run.fired.insert(line.substr(6));
        } else if (line.starts_with("failed ")) {
            // "failed fsync 3" has its last space at 12, so the kind is the 5 characters from 7,
            // "fsync", and the number is 3. This branch must come before the general one, which
            // would split at the first space and hand "fsync 3" to stoul, which throws.
            const auto space = line.rfind(' ');
            run.failedCalls[line.substr(7, space - 7)] = std::stoul(line.substr(space + 1));
        } else if (const auto space = line.find(' '); space != std::string::npos)
            run.counts[line.substr(0, space)] = std::stoul(line.substr(space + 1));
    }
    return run;
}

// ---------------------------------------------------------------------------------------------
// Looking at files

using Listing = std::map<std::string, std::string>; // relative path -> bytes ("/" for a folder)

// Keeps whole contents, so that two listings can be compared byte for byte. Names are relative to
// the folder, such as "backups/NAME", which lets a listing of the fixture be compared with one
// taken after the run. Folders get a marker value that verdictOf skips, so a new folder by itself
// is no leftover.
Listing listFolder(const fs::path& folder) {
    Listing listing;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        listing[name] = entry.is_directory() ? std::string("/") : readFile(entry.path());
    }
    return listing;
}

// Folds bytes of any length into 64 bits by xor and multiply, with unsigned wrap-around. It stands
// for pictures and texts in row strings; the values are compared only with others made by this
// same function. Empty input gives the starting value.
std::uint64_t fnv(std::string_view bytes) {
    std::uint64_t sum = 1469598103934665603ull;
    for (unsigned char c : bytes)
        sum = (sum ^ c) * 1099511628211ull;
    return sum;
}

// A collection's content, read from a copy (with any journal beside it) so that the check never
// rolls back, deletes or locks anything the program under test left.
struct Collection {
    // Set once the copy could be opened. A file that SQLite refuses later, while reading, still
    // has this set but loses integrityOk.
    bool opens = false;
    bool integrityOk = false;
    bool hasTaskTable = false;
    // A multiset, because two tasks may be equal in these fields and losing one of them must show.
    // Without the ID it can be compared with models that know no IDs, such as keysOf and
    // driverModel.
    std::multiset<std::string> tasks; // Kvex, Level, Pr and a hash of Dec, without the ID
    // One line per task, each ended by a line break, which differingRows relies on to split them.
    // Unlike tasks it includes the ID.
    std::string taskRows;             // every field of every task, in ID order
    std::string everything;           // every row of every table, in rowid order
    std::string uses; // the usage log's rows without their time, in rowid order; empty: none
    // Why the collection is not valid, for the verdict's text; empty when nothing was found wrong.
    std::string problem;

    bool valid() const { return opens && integrityOk && hasTaskTable; }
};

// Writes each column as its type and a hash of its bytes, or N for NULL, so integer 5 and text "5"
// differ (1:HASH against 3:HASH). The type is read before sqlite3_column_blob, because that call
// may convert a number to text and the type is not reliable afterwards. The byte count is asked
// after the blob, so it belongs to the converted value; an empty value may give a null pointer and
// is read as "".
std::string rowText(sqlite3_stmt* statement) {
    std::string text;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const int type = sqlite3_column_type(statement, column);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const std::string value(bytes ? bytes : "",
                                std::size_t(sqlite3_column_bytes(statement, column)));
        text += type == SQLITE_NULL ? std::string("N")
                                    : std::to_string(type) + ":" + std::to_string(fnv(value));
        text += '|';
    }
    return text;
}

// The form in which stored rows and in-memory models are compared, so both must go through here.
// Text "abc" with level 2 and nothing else gives "abc|2|N|N". An empty picture and a NULL one give
// the same key, while a NULL level differs from 0.
std::string taskKey(const std::optional<std::string>& kvex, const std::optional<int>& level,
                    const std::optional<int>& pr, const std::optional<std::string>& dec) {
    return (kvex ? *kvex : "<null>") + "|" + (level ? std::to_string(*level) : "N") + "|" +
           (pr ? std::to_string(*pr) : "N") + "|" +
           (dec && !dec->empty() ? std::to_string(fnv(*dec)) : "N");
}

// Keeps NULL apart from an empty value. SQLite returns a null pointer for a zero-length blob,
// hence the fallback to "".
std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return std::string(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(statement, column)));
}

// sqlite3_column_int would return 0 for NULL, so the type is asked first.
std::optional<int> columnInt(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int(statement, column);
}

// Gathers what a next open of the collection would see. Errors are not thrown to the caller but
// recorded in problem, and valid() is then false, so judges need only test that. A missing file
// gives a result with nothing set.
Collection readCollection(const fs::path& file, const fs::path& scratch) {
    Collection result;
    if (!fs::is_regular_file(file)) {
        result.problem = "no file";
        return result;
    }
    // Emptied first, because a journal left from an earlier inspection would lie beside the new
    // copy and SQLite could try to roll it back into the wrong database. The side files keep the
    // database's name plus their suffix, the way SQLite looks for them.
    const fs::path inspect = scratch / "inspect";
    fs::remove_all(inspect);
    fs::create_directories(inspect);
    const fs::path copy = inspect / file.filename();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        if (fs::exists(file.string() + suffix))
            fs::copy_file(file.string() + suffix, copy.string() + suffix);
    try {
        // Read-write, so that SQLite can roll back a journal copied along with the database; the
        // rollback then happens in the copy and the original stays as the run left it.
        RawDb db(copy, SQLITE_OPEN_READWRITE);
        result.opens = true;
        result.integrityOk = db.scalar("PRAGMA integrity_check") == "ok";
        if (!result.integrityOk)
            result.problem = "integrity_check fails";
        // Without this table the query below could not be prepared. The early return leaves
        // hasTaskTable false, so a file that is a sound database but no collection is not valid.
        result.hasTaskTable =
            db.scalar(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Kvex'") == "1";
        if (!result.hasTaskTable) {
            result.problem = "no task table";
            return result;
        }
        // The order by ID makes taskRows comparable as one string. The same rows go into tasks in
        // the form without ID, for comparison with the models.
        const auto tasks = db.prepare("SELECT ID, Kvex, Level, Pr, Dec FROM Kvex ORDER BY ID");
        while (sqlite3_step(tasks.get()) == SQLITE_ROW) {
            result.taskRows += rowText(tasks.get()) + "\n";
            result.tasks.insert(taskKey(columnText(tasks.get(), 1), columnInt(tasks.get(), 2),
                                        columnInt(tasks.get(), 3), columnText(tasks.get(), 4)));
        }
        // Tables are taken by name, so the order in which they were created does not matter. The
        // heading line makes an empty table differ from a missing one, and the trash and the usage
        // log are covered along with the tasks.
        for (const std::string& table :
             db.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
            result.everything += "table " + table + "\n";
            const auto rows = db.prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
            while (sqlite3_step(rows.get()) == SQLITE_ROW)
                result.everything += rowText(rows.get()) + "\n";
            // When the table is absent, uses stays empty, just as with a table without rows;
            // sheetWithUses takes both as nothing recorded.
            if (table == "KvexUsage")
                for (const std::string& use :
                     db.column("SELECT ID || '|' || Variant || '|' || Position || '|' || Title || "
                               "'|' || Class FROM KvexUsage ORDER BY rowid"))
                    result.uses += use + "\n";
        }
    } catch (const std::exception& error) {
        result.problem = error.what();
        // An exception may come after integrity_check passed. Clearing the flag makes valid()
        // false, so partly read rows are not judged as a result.
        result.integrityOk = false;
    }
    fs::remove_all(inspect);
    return result;
}

// How many of the expected rows of tasks the collection lacks, field for field.
std::size_t differingRows(const Collection& collection, const Collection& expected) {
    std::multiset<std::string> have;
    std::size_t at = 0, end = 0;
    while ((end = collection.taskRows.find('\n', at)) != std::string::npos) {
        have.insert(collection.taskRows.substr(at, end - at));
        at = end + 1;
    }
    std::size_t missing = 0;
    for (at = 0; (end = expected.taskRows.find('\n', at)) != std::string::npos; at = end + 1) {
        // A matched row is taken out, so two equal expected rows need two stored ones. With stored
        // a, a, b and expected a, b, c the answer is 1. Surplus rows are not counted: the number
        // serves the message, and the verdict itself comes from comparing taskRows.
        const auto found = have.find(expected.taskRows.substr(at, end - at));
        if (found == have.end())
            ++missing;
        else
            have.erase(found);
    }
    return missing;
}

// Looks at both ends only: a file cut short loses its closing mark. What lies between is compared
// through sheetContent. The cast matters, since isspace is undefined for negative char values.
bool isPdf(const std::string& bytes) {
    std::string_view view(bytes);
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back())))
        view.remove_suffix(1);
    return view.starts_with("%PDF-") && view.ends_with("%%EOF");
}

// A whole Moodle XML bank: the declaration first, the bank's end last.
bool isMoodleBank(const std::string& bytes) {
    return std::string_view(bytes).starts_with("<?xml") &&
           std::string_view(bytes).ends_with("</quiz>\n");
}

// A whole archive: every entry reads back with its checksum, and the document's content is in it.
bool isOdt(const fs::path& file) {
    int error = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks on opening, so some damage is
    // refused here before an entry is read.
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return false;
    // zip_name_locate returns the entry's index, or -1 when it is absent. The OpenDocument format
    // wants mimetype as the first entry, hence the comparison with 0.
    bool whole = zip_name_locate(archive, "content.xml", 0) >= 0 &&
                 zip_name_locate(archive, "mimetype", 0) == 0;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    char buffer[65536];
    for (zip_int64_t i = 0; whole && i < entries; ++i) {
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry) {
            whole = false;
            break;
        }
        zip_int64_t got = 0;
        // The data is thrown away; reading to the end is what makes libzip compare the checksum. A
        // return of 0 is a good end and -1 an error, which the next statement tells apart.
        while ((got = zip_fread(entry, buffer, sizeof buffer)) > 0) {
        }
        whole = got == 0;
        zip_fclose(entry);
    }
    // Closes the archive without writing, so the file under judgement is not touched.
    zip_discard(archive);
    return whole;
}

// The PDF's text, page by page, as poppler reads it back.
std::string pdfText(const fs::path& file) {
    // Error output and the exit status become part of the text, so a file pdftotext cannot read
    // differs from one it reads. The path stands in single quotes in a shell command and must hold
    // no such quote itself; the temporary folder and the scenarios' file names have none.
    std::string text;
    if (FILE* pipe =
            ::popen(("pdftotext -enc UTF-8 '" + file.string() + "' - 2>&1").c_str(), "r")) {
        char buffer[65536];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, got);
        text += "exit " + std::to_string(::pclose(pipe));
    }
    return text;
}

// The stored bytes of every picture in the PDF, in order.
std::string pdfPictures(const std::string& bytes) {
    std::string pictures;
    // Takes the bytes from the word stream up to endstream after each image mark, then goes on
    // from there, so bytes within a picture are not mistaken for another mark. When no stream
    // follows, find returns npos and the loop ends with the pictures found so far. The NUL keeps
    // two pictures from running into one.
    for (std::size_t at = 0; (at = bytes.find("/Subtype /Image", at)) != std::string::npos;) {
        const std::size_t start = bytes.find("stream", at);
        const std::size_t end = bytes.find("endstream", start);
        if (start == std::string::npos || end == std::string::npos)
            break;
        pictures += bytes.substr(start, end - start) + '\0';
        at = end;
    }
    return pictures;
}

// What a worksheet shows, not how it was laid out to the last fraction of a point (an allocation
// that fails in the font code may round glyph advances, which is no loss): the PDF's text and
// pictures, or every entry of the ODT archive but its meta data; a Moodle bank's bytes. Empty
// when unreadable.
std::string sheetContent(const fs::path& file) {
    if (file.extension() == ".xml")
        return readFile(file);
    if (file.extension() == ".pdf")
        return pdfText(file) + '\0' + pdfPictures(readFile(file));
    // Each remaining entry adds its name, a NUL, its bytes and another NUL, so a byte moved from
    // one entry to the next changes the text. An entry that cannot be opened adds its name alone
    // and so differs from one with content.
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    std::string content;
    char buffer[65536];
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!name || std::string_view(name) == "meta.xml")
            continue;
        content += std::string(name) + '\0';
        if (zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_int64_t got = 0;
            while ((got = zip_fread(entry, buffer, sizeof buffer)) > 0)
                content.append(buffer, std::size_t(got));
            zip_fclose(entry);
        }
        content += '\0';
    }
    zip_discard(archive);
    return content;
}

// Judges the last part of the path only: "backups/.x" is temporary, while a file with an ordinary
// name in a hidden folder is not. judgeBackup uses it to pass over unfinished snapshots and
// nextRunCleans to decide which leftovers a later run may still remove.
bool looksTemporary(const std::string& name) {
    const std::string base = fs::path(name).filename().string();
    return base.starts_with(".") || base.ends_with("-journal") || base.ends_with("-wal") ||
           base.ends_with("-shm");
}

// ---------------------------------------------------------------------------------------------
// Outcomes

enum class Outcome {
    // The files are as before and nothing was left behind. Used for a reported stop with exit 2
    // and for a killed run that had not yet produced its result.
    FailedCleanly,
    Succeeded,
    // Exit 0 with more messages of the program on stderr than the clean run printed. The result
    // may then differ from the clean run's, since the user was told.
    SucceededWithWarning,
    // A malloc fault was made and the run ended without an exit code, with the files as they were.
    // This is the last outcome that counts as acceptable.
    CrashedOutOfMemory,
    // Tasks that should be stored are missing, or were changed by a command that had no business
    // with them. From here on the outcomes are bad, which bad() tells by their order.
    Lost,
    // A file in the result's place that is neither the old content nor a valid result, or a
    // read-only source that changed.
    Corrupt,
    // Exit 0 although the result is absent, differs without a warning, or rests on a sync that
    // failed.
    WrongSuccess,
    Leftover,
    // The run did not end well although its result is in place, or it failed without a fault, or
    // it stopped in another way than exit 2.
    WrongFailure
};
// Indexed by the numeric value of Outcome, so the order must match the enumeration.
constexpr const char* outcomeNames[] = {"ok-failed-cleanly",
                                        "ok-succeeded",
                                        "ok-succeeded-with-warning",
                                        "ok-crashed-out-of-memory",
                                        "LOST",
                                        "CORRUPT",
                                        "WRONG-SUCCESS",
                                        "LEFTOVER",
                                        "WRONG-FAILURE"};
// The number of outcomes, used for the counters in Tally and the loop that prints them. A new
// outcome must be added to the enumeration, to the names and here.
constexpr int kOutcomes = 9;

bool bad(Outcome outcome) {
    return outcome >= Outcome::Lost;
}

// What the final name (or names) held after the run.
// Different: a whole document, but not the one the clean run made.
enum class Target { Before, Complete, Different, Broken, Lost };

struct Judged {
    // Broken by default, so that a judge which forgets to decide yields a bad verdict and not a
    // silent pass.
    Target target = Target::Broken;
    std::string detail;
    std::set<std::string> resultNames; // new or changed names that are the result, not leftovers
};

// Context points to its scenario, and the scenario's judge takes a Context, so one of the two has
// to be declared ahead.
struct Scenario;

// What a judge and verdictOf get to know about one run. The scenario is not owned and must outlive
// the context. The members are filled by position in faultLoop, killLoop and selfCheck, so a new
// one belongs at the end.
struct Context {
    const Scenario* scenario;
    fs::path work;    // the folder the command works in
    fs::path scratch; // the runner's own files
    // Taken after freshWork and before the command starts; with a later listing the command's own
    // changes would pass for the fixture's.
    Listing before;
    Listing after;
    // Every I/O call failed from the fault on: the engine could not roll back, so the journal
    // beside a collection changed in place must stay for the next open to roll back with.
    bool diskStaysBroken = false;
};

// One command with its fixture and its judge. scenarios() fills the members by position, so their
// order is part of the interface. prepare and command receive the folder because the fixture is
// built in one place and the command runs in another.
struct Scenario {
    std::string name;
    // Fills the empty folder with the fixture; run once, then copied for every run.
    std::function<void(const fs::path& folder)> prepare;
    // The command line; kvexdb's path or the runner's own come first.
    std::function<std::vector<std::string>(const fs::path& folder)> command;
    // Each name must exist in the fixture: verdictOf uses its entry in the listing from before the
    // run without asking whether there is one.
    std::set<std::string> readOnly; // names that must keep their bytes
    // The final name's state, given the clean run's result.
    std::function<Judged(const Context&, const Run&)> judge;
    // Whether the kills mode accepts the scenario; usage marks these with a star.
    bool killable = false;
    // The collection every successful run must reproduce, as the clean run left it.
    std::string expectedCollection = {};
    // The worksheet every successful run must reproduce, the clean run's.
    std::string expectedSheet = {};
    // The collection is written after the result is in place, and a failure there is only warned
    // of (a sheet's usage log): a failed sync of the engine's (fdatasync, which our own file
    // writes never call) then passes with that warning.
    bool logsAfterResult = false;
};

// The clean run's result, which every succeeding run must match.
struct Expected {
    Run run;
    // The clean run's files with their bytes, from which the self-check forges its cases.
    Listing after;
    Collection collection; // when the result is a collection
    std::string sheet;     // when it is a worksheet: its content, see sheetContent
};
// Keyed by scenario name and read with at(), which throws for a name that has had no clean run.
// Entries are stored before the first verdict of their scenario.
std::map<std::string, Expected> expectations;

std::string kvexdbPath = KVEXDB_PATH;
// Set in main except in drive mode, which starts no program. The table scenario needs it to start
// this executable again as the driver.
std::string selfPath;

// leftovers and resultThere let nextRunCleans carry on after a kill: which files the next run has
// to remove, and whether it still has the work to do. resultThere is filled in for killed runs
// only.
struct Verdict {
    Outcome outcome;
    std::string detail;
    std::set<std::string> leftovers = {};
    bool resultThere = false;
};

// Counts matches that do not overlap. The part must not be empty, since the search would then stay
// on the same spot for ever.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++count;
    return count;
}

std::string describe(const Run& run) {
    // Asked first, because a hung run was ended by SIGKILL and would otherwise be described as a
    // plain signal.
    if (run.timedOut)
        return "hung, killed after " + std::to_string(kTimeLimit.count()) + " s";
    if (run.exitCode < 0)
        return "signal " + std::to_string(run.signal);
    return "exit " + std::to_string(run.exitCode);
}

// The first line, cut short on a character boundary.
std::string firstLine(const std::string& text) {
    std::size_t end = std::min<std::size_t>(text.find('\n'), text.size());
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte letter lies at 199 and
    // 200, the cut at 200 would split it; the loop steps back to 199 and the whole letter is left
    // out.
    if (end > 200) {
        end = 200;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    return text.substr(0, end);
}

// FAULT_RUNNER_VERBOSE=1 prints every run's verdict.
const bool verbose = std::getenv("FAULT_RUNNER_VERBOSE") != nullptr;

// killed: the run ended by our SIGKILL, so it reported nothing either way.
Verdict verdictOf(const Context& context, const Run& run, bool faultMade, bool killed) {
    // Checked before the judge is asked, so damage to a source outweighs whatever the result looks
    // like.
    for (const std::string& name : context.scenario->readOnly) {
        const auto was = context.before.find(name);
        const auto is = context.after.find(name);
        if (is == context.after.end() || is->second != was->second)
            return {Outcome::Corrupt, "read-only " + name + " changed"};
    }
    const Judged judged = context.scenario->judge(context, run);
    const std::string ended = killed ? std::string("killed") : describe(run);
    // A lost or broken target decides the verdict whatever the program said and however it ended,
    // so the code below deals only with Before, Complete and Different.
    if (judged.target == Target::Lost)
        return {Outcome::Lost, ended + ", " + judged.detail};
    if (judged.target == Target::Broken)
        return {Outcome::Corrupt, ended + ", " + judged.detail};

    // Whatever is new or changed and is not part of the result counts as left behind. Files that
    // vanished do not appear in this loop; the judges and the read-only check above look for
    // those.
    std::string leftovers;
    std::set<std::string> leftoverNames;
    for (const auto& [name, bytes] : context.after) {
        if (bytes == "/" || judged.resultNames.count(name))
            continue;
        // "Kvex.db-journal" has 15 characters and the suffix 8, which leaves "Kvex.db". For a name
        // shorter than the suffix the subtraction wraps and substr yields the whole name, which
        // does no harm as ends_with is tested below. The journal is excused only beside a
        // collection that was there before the run; one beside a newly made collection is still a
        // leftover.
        const std::string journalOf = name.substr(0, name.size() - std::strlen("-journal"));
        if (context.diskStaysBroken && name.ends_with("-journal") &&
            judged.resultNames.count(journalOf) && context.before.count(journalOf))
            continue;
        const auto was = context.before.find(name);
        if (was == context.before.end() || was->second != bytes) {
            leftovers += " " + name;
            leftoverNames.insert(name);
        }
    }
    // A killed run could not give a warning that its result falls short, so a differing document
    // has no excuse here.
    if (killed && judged.target == Target::Different)
        return {Outcome::Corrupt, "killed, " + judged.detail};
    if (killed) {
        // Both states are acceptable after a kill, the finished result and the untouched one.
        // Leftovers are handed on by name, because killLoop lets the next run of the command try
        // to remove them.
        const bool there = judged.target == Target::Complete;
        if (!leftovers.empty())
            return {Outcome::Leftover, "left" + leftovers, leftoverNames, there};
        return {there ? Outcome::Succeeded : Outcome::FailedCleanly, "", {}, there};
    }
    const std::string said = describe(run) + ": " + firstLine(run.err);
    // Compared with the clean run's count, since that run may print such messages too: one message
    // there and two here means a warning, one and one does not.
    const bool warned = countOf(run.err, "kvexdb:") >
                        countOf(expectations.at(context.scenario->name).run.err, "kvexdb:");
    if (run.exitCode == 0) {
        // A worksheet short of a picture or a task is fine only when the user was told.
        if (judged.target == Target::Different && !warned)
            return {Outcome::WrongSuccess, said + " but " + judged.detail};
        // With Lost and Broken already returned, this catches Before: success was said but the
        // result was not made.
        if (judged.target != Target::Complete && judged.target != Target::Different)
            return {Outcome::WrongSuccess, said + " but " + judged.detail};
        // With every later sync failing, nothing written after the fault can have reached the
        // disk: a success said then rests on a sync whose failure was passed over.
        const bool engineSyncWarned = context.scenario->logsAfterResult && warned;
        // A failed fsync counts against a success in each scenario. A failed fdatasync is excused
        // only where the scenario writes its log after the result and the user was warned. Both
        // count only when the fault lasts, because after a single failure a repeated sync may have
        // succeeded.
        const bool dataSyncFailed = run.failedCalls.count("fsync") ||
                                    (run.failedCalls.count("fdatasync") && !engineSyncWarned);
        if (context.diskStaysBroken && dataSyncFailed)
            return {Outcome::WrongSuccess, said + " though syncing its data failed"};
        if (!leftovers.empty())
            return {Outcome::Leftover, "left" + leftovers, leftoverNames};
        return {warned ? Outcome::SucceededWithWarning : Outcome::Succeeded, said};
    }
    // From here on the run did not exit with 0. A result that is in place contradicts that, so
    // only Before gets past this test.
    if (judged.target == Target::Complete || judged.target == Target::Different)
        return {Outcome::WrongFailure, said + ", yet the result is there"};
    // Qt does not check every allocation: memory running out inside it ends the program by a
    // signal. That is a stop, as long as the files are as they were and nothing is left behind.
    const bool memoryRanOut =
        std::any_of(run.fired.begin(), run.fired.end(),
                    [](const auto& fault) { return fault.starts_with("malloc "); });
    // fired names the faults that were really made, so a crash without a malloc fault does not
    // pass here but goes on to be a wrong failure.
    if (run.exitCode == -1 && faultMade && memoryRanOut) {
        if (!leftovers.empty())
            return {Outcome::Leftover, "left" + leftovers, leftoverNames};
        return {Outcome::CrashedOutOfMemory, said};
    }
    if (run.exitCode != 2)
        return {Outcome::WrongFailure, said + " (a stop is exit 2)"};
    // Reached with exit 2: a stop that was reported properly but had no cause.
    if (!faultMade)
        return {Outcome::WrongFailure, said + " without any fault"};
    if (!leftovers.empty())
        return {Outcome::Leftover, "left" + leftovers, leftoverNames};
    return {Outcome::FailedCleanly, said};
}

// ---------------------------------------------------------------------------------------------
// Fixtures

// A 24-bit bitmap of about this many bytes, 256 pixels wide, with pixels drawn from the seed: a
// picture that a worksheet really prints.
std::string pictureOf(int seed, std::size_t size) {
    // A row takes 256 * 3 = 768 bytes, a multiple of 4, so the padding that bitmap rows may need
    // does not arise. The height is rounded down but is at least 1: size 5000 gives 6 rows, 4608
    // pixel bytes and 4662 bytes in all.
    const std::uint32_t width = 256, row = width * 3;
    const std::uint32_t height = std::max<std::uint32_t>(1, std::uint32_t(size / row));
    const std::uint32_t pixels = row * height, total = 54 + pixels;
    std::string bytes(total, '\0');
    // Writes a number with its lowest byte first, as the bitmap format wants it: put(10, 54, 4)
    // gives the bytes 54, 0, 0, 0. Header fields not written stay zero from the string's
    // construction. The inner width is the number of bytes, not the picture's width.
    auto put = [&bytes](std::size_t at, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put(2, total, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixels, 4);
    // The standard fixes the output of mt19937, so the same seed gives the same picture in another
    // process. The model of the table driver depends on this: it makes the expected pictures anew
    // instead of receiving them.
    std::mt19937 random(static_cast<unsigned>(seed));
    for (std::size_t i = 54; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(random());
    return bytes;
}

// Six tasks, built once and shared by the fixtures and the judges, so both sides work from the
// same data. Tasks 1, 3 and 5 have pictures, the one of task 3 much larger than the others, and
// the texts grow by 40 characters each, which makes the rows differ in size.
const std::vector<TaskRow>& fixtureTasks() {
    static const std::vector<TaskRow> rows = [] {
        std::vector<TaskRow> made;
        for (int n = 1; n <= 6; ++n)
            made.push_back(
                {"Задача " + std::to_string(n) + ": найдите угол " + std::string(n * 40, 'x'),
                 n % 5 + 1, n % 8 + 1,
                 n % 2 ? std::optional<std::string>(pictureOf(n, n == 3 ? 300000 : 5000))
                       : std::nullopt});
        return made;
    }();
    return rows;
}

// Must build keys with taskKey just as readCollection does, otherwise equal tasks would not
// compare as equal.
std::multiset<std::string> keysOf(const std::vector<TaskRow>& rows) {
    std::multiset<std::string> keys;
    for (const TaskRow& row : rows)
        keys.insert(taskKey(row.kvex, row.level, row.pr, row.dec));
    return keys;
}

// Whether every fixture task is among the collection's tasks.
bool holdsFixture(const Collection& collection, const std::vector<TaskRow>& rows) {
    // std::includes needs both ranges sorted, which iterating over a multiset guarantees, and it
    // respects how often a key occurs. Further tasks in the collection are allowed, so a restored
    // task does not disturb the check.
    const auto keys = keysOf(rows);
    return std::includes(collection.tasks.begin(), collection.tasks.end(), keys.begin(),
                         keys.end());
}

void makeCollection(const fs::path& file) {
    kordemon::testing::createTaskFile(file, fixtureTasks());
}

// The collection with its task 2 deleted through the task table, so that the trash holds it.
void makeCollectionWithTrash(const fs::path& file) {
    makeCollection(file);
    kordemon::TTable table;
    table.setTableName(file.string());
    table.Open();
    // Goes to the second row by position. changedInPlace takes the second fixture task out of its
    // list to match, so the two have to be changed together.
    table.First();
    table.Next();
    table.Delete();
    table.Close();
}

// Eight records with texts of the old code page as raw bytes. Records 3 and 6 have no picture, and
// record 4 has a far larger one. The seeds start at 101, apart from those of the fixture tasks.
std::vector<kordemon::testing::OldRecord> oldTasks() {
    std::vector<kordemon::testing::OldRecord> records;
    for (int n = 1; n <= 8; ++n)
        records.push_back(
            {n, "\xC7\xE0\xE4\xE0\xF7\xE0 " + std::to_string(n) + std::string(n * 300, 'y'),
             n % 5 + 1, n % 8 + 1,
             n % 3 ? std::optional<std::string>(pictureOf(n + 100, n == 4 ? 200000 : 3000))
                   : std::nullopt});
    return records;
}

// ---------------------------------------------------------------------------------------------
// Judging the final names

// A new collection at this name: absent before; complete when it holds the clean run's tasks.
std::function<Judged(const Context&, const Run&)> newCollectionAt(std::string name) {
    return [name](const Context& context, const Run&) {
        Judged judged;
        const fs::path file = context.work / name;
        const bool existed = context.before.count(name) > 0;
        // Absent is the proper state for a failed run if the name was free before. If a file stood
        // there, its disappearance is damage.
        if (!fs::exists(file)) {
            judged.target = existed ? Target::Broken : Target::Before;
            judged.detail = existed ? name + " is gone" : name + " absent";
            return judged;
        }
        // Named as a result before its content is judged, so verdictOf does not also list the file
        // as a leftover.
        judged.resultNames.insert(name);
        if (existed && context.after.at(name) == context.before.at(name)) {
            judged.target = Target::Before;
            return judged;
        }
        const Collection collection = readCollection(file, context.scratch);
        const Collection& expected = expectations.at(context.scenario->name).collection;
        // Here a collection at the new name must be whole even when the command failed: a partly
        // filled file counts as broken, not as an attempt that stopped early.
        if (!collection.valid()) {
            judged.target = Target::Broken;
            judged.detail = name + ": " + collection.problem;
        } else if (collection.taskRows != expected.taskRows) {
            judged.target = Target::Broken;
            judged.detail = name + " holds " + std::to_string(collection.tasks.size()) +
                            " tasks, " + std::to_string(differingRows(collection, expected)) +
                            " of the " + std::to_string(expected.tasks.size()) +
                            " expected ones missing or different";
        } else {
            judged.target = Target::Complete;
        }
        return judged;
    };
}

// A collection changed in place: every fixture task stays; the content is the old one or the
// clean run's.
std::function<Judged(const Context&, const Run&)> changedInPlace(std::string name) {
    return [name](const Context& context, const Run&) {
        Judged judged;
        judged.resultNames.insert(name);
        const Collection collection = readCollection(context.work / name, context.scratch);
        const Collection& expected = expectations.at(context.scenario->name).collection;
        // The fixture's content is read once per scenario and kept for later runs, as each of them
        // starts from a copy of the same fixture. The static is shared by the judges made here,
        // hence the key by scenario name.
        static std::map<std::string, Collection> beforeOf;
        if (!beforeOf.count(context.scenario->name)) {
            const fs::path copy = context.scratch / "before.db";
            // readCollection takes a file, while the old content exists only as bytes in the
            // listing, so it is written out for a moment.
            writeFile(copy, context.before.at(name));
            beforeOf[context.scenario->name] = readCollection(copy, context.scratch);
            fs::remove(copy);
        }
        const Collection& old = beforeOf[context.scenario->name];
        std::vector<TaskRow> stored = fixtureTasks();
        // Task 2 is in the trash from the start, so its absence is not a loss. Whether it came
        // back is decided below by comparing the whole content.
        stored.erase(stored.begin() + 1); // the one in the trash
        if (!collection.valid()) {
            judged.target = Target::Broken;
            judged.detail = name + ": " + collection.problem;
        } else if (!holdsFixture(collection, stored)) {
            judged.target = Target::Lost;
            judged.detail = name + " lost a task";
        } else if (collection.everything == old.everything) {
            judged.target = Target::Before;
        } else if (collection.everything == expected.everything) {
            judged.target = Target::Complete;
        } else {
            judged.target = Target::Broken;
            judged.detail = name + " is half changed";
        }
        return judged;
    };
}

// The one new snapshot in backups/: a copy of the collection, row for row.
Judged judgeBackup(const Context& context, const Run&) {
    Judged judged;
    std::vector<std::string> snapshots;
    // Unfinished files with temporary names are not taken for snapshots; verdictOf then sees them
    // as leftovers.
    for (const auto& [name, bytes] : context.after)
        if (name.starts_with("backups/") && bytes != "/" && !context.before.count(name) &&
            !looksTemporary(name))
            snapshots.push_back(name);
    if (snapshots.empty()) {
        judged.target = Target::Before;
        judged.detail = "no snapshot";
        return judged;
    }
    // Only the first name counts as the result, so a second new snapshot would be reported as a
    // leftover. The snapshot's own name cannot be foretold, which is why it is found by listing
    // the folder.
    judged.resultNames.insert(snapshots.front());
    const Collection collection = readCollection(context.work / snapshots.front(), context.scratch);
    const Collection& expected = expectations.at(context.scenario->name).collection;
    if (!collection.valid()) {
        judged.target = Target::Broken;
        judged.detail = snapshots.front() + ": " + collection.problem;
    } else if (collection.everything != expected.everything) {
        judged.target = Target::Broken;
        judged.detail = snapshots.front() + " differs from the collection";
    } else {
        judged.target = Target::Complete;
    }
    return judged;
}

// A worksheet or a Moodle bank at this name: a whole document of its kind, or the bytes it held
// before.
std::function<Judged(const Context&, const Run&)> sheetAt(std::string name) {
    return [name](const Context& context, const Run&) {
        Judged judged;
        const fs::path file = context.work / name;
        const auto was = context.before.find(name);
        if (!fs::exists(file)) {
            judged.target = was == context.before.end() ? Target::Before : Target::Broken;
            judged.detail = name + (was == context.before.end() ? " absent" : " is gone");
            return judged;
        }
        judged.resultNames.insert(name);
        const std::string& bytes = context.after.at(name);
        // Unchanged bytes mean the old document, so an old sheet equal to the new one would make a
        // success look like nothing done. makeSheet therefore uses another title.
        if (was != context.before.end() && was->second == bytes) {
            judged.target = Target::Before;
            judged.detail = name + " as before";
            return judged;
        }
        // Chooses the check by extension; anything but .pdf and .odt is taken for a Moodle bank.
        const bool whole = name.ends_with(".pdf")   ? isPdf(bytes)
                           : name.ends_with(".odt") ? isOdt(file)
                                                    : isMoodleBank(bytes);
        judged.target = whole ? Target::Complete : Target::Broken;
        if (!whole)
            judged.detail =
                name + " is not a whole document (" + std::to_string(bytes.size()) + " bytes)";
        else if (sheetContent(file) != expectations.at(context.scenario->name).sheet) {
            // Whole, but for example short of a picture because memory ran out. verdictOf accepts
            // this on exit 0 only together with a warning.
            judged.target = Target::Different;
            judged.detail = name + " is whole but not the clean run's worksheet";
        }
        return judged;
    };
}

// A worksheet at this name (see sheetAt) and the collection it was made of: its tasks as they
// were, and in its usage log none of the sheet's uses or all of them, as the clean run recorded
// them. Success said without them must have been warned of; a run ended by a signal may leave the
// log's journal, which the next open rolls back.
std::function<Judged(const Context&, const Run&)> sheetWithUses(std::string name) {
    // Lets the judge for the sheet decide first and then corrects its answer by the state of the
    // collection. The inner judge is made once and kept in the closure.
    return [name, sheet = sheetAt(name)](const Context& context, const Run& run) {
        Judged judged = sheet(context, run);
        // The command may change the collection by its usage log, so a changed Kvex.db is no
        // leftover; its content is checked below instead.
        judged.resultNames.insert("Kvex.db");
        if (run.exitCode == -1)
            judged.resultNames.insert("Kvex.db-journal");
        const Collection collection = readCollection(context.work / "Kvex.db", context.scratch);
        const Collection& expected = expectations.at(context.scenario->name).collection;
        // The fixture starts without recorded uses. Uses equal to the clean run's are complete,
        // empty ones were not written, and whatever lies between is a half-written log.
        const bool recorded = collection.uses == expected.uses;
        const bool written =
            judged.target == Target::Complete || judged.target == Target::Different;
        if (!collection.valid()) {
            judged.target = Target::Broken;
            judged.detail = "Kvex.db: " + collection.problem;
        } else if (collection.taskRows != expected.taskRows) {
            judged.target = Target::Lost;
            judged.detail = "the tasks of Kvex.db changed";
        } else if (!recorded && !collection.uses.empty()) {
            judged.target = Target::Broken;
            judged.detail = "the usage log of Kvex.db half written";
        } else if (recorded && !written) {
            judged.target = Target::Broken;
            judged.detail = "uses recorded for a sheet not written";
        } else if (!recorded && judged.target == Target::Complete && run.exitCode == 0) {
            judged.target = Target::Different;
            judged.detail = "the sheet's uses not recorded";
        }
        return judged;
    };
}

// ---------------------------------------------------------------------------------------------
// The table driver: operations on the task table, each reported once it returned.

struct DriverStep {
    // Printed after the step's number. It must not contain "done ", which judgeDriver counts in
    // the output.
    const char* what;
    std::function<void(kordemon::TTable&)> act;
};

// Used by the driver process and by the model in the parent, so both have the same text for a
// number.
std::string driverText(int n) {
    return "Новая задача " + std::to_string(n);
}

// Searches row by row from the start and stops at the end if the ID is not there. Callers
// therefore name tasks that exist at that step: 1 and 4 of the fixture.
void moveToId(kordemon::TTable& table, int id) {
    table.First();
    while (!table.Eof() && table.ID().AsInteger() != id)
        table.Next();
}

void setPicture(kordemon::TTable& table, const std::string& bytes) {
    kordemon::TMemoryStream stream;
    stream.Write(bytes);
    table.Dec().LoadFromStream(stream);
}

// Gives pictures of 1365 rows, 1048374 bytes in all, so that one step spans many writes in which a
// fault can strike.
const std::size_t kBigPicture = 1 << 20;

std::vector<DriverStep> driverSteps() {
    // Returns the action for one number, which serves as level and Pr and also picks the text and
    // the picture. driverModel's added() has to produce the same four values.
    auto insert = [](int n) {
        return [n](kordemon::TTable& table) {
            table.Insert();
            table.Kvex().setAsString(driverText(n));
            table.Level().setAsInteger(n);
            table.Pr().setAsInteger(n);
            setPicture(table, pictureOf(1000 + n, kBigPicture));
            table.Post();
        };
    };
    // The model in driverModel repeats these steps by their position, so a change in order, count
    // or content has to be made in both. Number 3 belongs to the edit, which is why the last
    // insert uses 4.
    return {
        {"insert 1", insert(1)},
        {"insert 2", insert(2)},
        {"edit task 1",
         [](kordemon::TTable& table) {
             moveToId(table, 1);
             table.Edit();
             table.Kvex().setAsString(driverText(3));
             setPicture(table, pictureOf(1003, kBigPicture));
             table.Post();
         }},
        {"delete task 4",
         [](kordemon::TTable& table) {
             moveToId(table, 4);
             table.Delete();
         }},
        {"insert 4", insert(4)},
    };
}

// The tasks after the first `done` steps, as the collection should hold them.
std::multiset<std::string> driverModel(int done) {
    // Starts from the fixture and applies the steps cumulatively: for done from 0 to 5 there are
    // 6, 7, 8, 8, 7 and 8 tasks.
    std::vector<TaskRow> rows = fixtureTasks();
    auto added = [](int n) {
        return TaskRow{driverText(n), n, n, pictureOf(1000 + n, kBigPicture)};
    };
    if (done >= 1)
        rows.push_back(added(1));
    if (done >= 2)
        rows.push_back(added(2));
    // The edit changes the text and the picture of task 1 only; its level and Pr stay those of the
    // fixture.
    if (done >= 3) {
        rows[0].kvex = driverText(3);
        rows[0].dec = pictureOf(1003, kBigPicture);
    }
    // Index 3 is still task 4, because the inserted rows were added at the back and the edit moved
    // nothing.
    if (done >= 4)
        rows.erase(rows.begin() + 3);
    if (done >= 5)
        rows.push_back(added(4));
    return keysOf(rows);
}

// Everything that takes memory is inside the try: a failed allocation is a failed step too.
int drive(const char* file) {
    try {
        kordemon::TTable table;
        table.setTableName(file);
        table.Open();
        int n = 0;
        for (const DriverStep& step : driverSteps()) {
            step.act(table);
            // Printed only after the step has returned, so each line is a promise that its change
            // is stored. The judge measures the collection against these promises.
            std::printf("done %d %s\n", ++n, step.what);
            // Standard output is a file here and would be buffered in full. Without the flush a
            // crash in a later step would lose the earlier lines, and stored steps would look
            // unreported.
            std::fflush(stdout);
        }
        // Inside the try, so an error while closing also becomes a reported failure. Exit 2 below
        // is the code verdictOf expects from a stop.
        table.Close();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 2;
    }
}

Judged judgeDriver(const Context& context, const Run& run) {
    Judged judged;
    judged.resultNames.insert("Kvex.db");
    // The number of steps the driver reported, read from its output and not from the exit code, so
    // it is also right for a run that crashed half way.
    int done = 0;
    for (std::size_t at = 0; (at = run.out.find("done ", at)) != std::string::npos; at += 5)
        ++done;
    const Collection collection = readCollection(context.work / "Kvex.db", context.scratch);
    if (!collection.valid()) {
        judged.target = Target::Broken;
        judged.detail = "Kvex.db: " + collection.problem;
        return judged;
    }
    const int steps = int(driverSteps().size());
    // Everything reported is stored and nothing more. Short of the last step this counts as
    // Before, which suits a run that stopped, since each step stands on its own.
    if (collection.tasks == driverModel(done)) {
        judged.target = done == steps ? Target::Complete : Target::Before;
        return judged;
    }
    // What the collection holds beyond the reported steps: the next step's whole effect is a
    // failed step that took place after all.
    if (done < steps && collection.tasks == driverModel(done + 1)) {
        // The step did its work but was not reported. verdictOf makes a wrong failure of this, as
        // the run ended badly while its change took place.
        judged.target = Target::Complete;
        judged.detail = "step " + std::to_string(done + 1) + " took place";
        return judged;
    }
    // Tells a loss from another difference: a reported task that is missing is Lost, while surplus
    // or leftover rows alone are Broken.
    const auto model = driverModel(done);
    for (const std::string& key : model)
        if (!collection.tasks.count(key)) {
            judged.target = Target::Lost;
            judged.detail = "after " + std::to_string(done) + " steps a task is missing";
            return judged;
        }
    judged.target = Target::Broken;
    judged.detail = "after " + std::to_string(done) + " steps the tasks differ";
    return judged;
}

// ---------------------------------------------------------------------------------------------
// Scenarios

std::vector<std::string> kvexdb(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kvexdbPath);
    return arguments;
}

// Builds the old worksheet in a folder beside the fixture. Made in the fixture itself, the run
// would record its uses in the fixture's collection, and sheetWithUses expects that log to be
// empty at the start.
void makeSheet(const fs::path& folder, const std::string& name) {
    const fs::path scratch = folder.parent_path() / "sheet-scratch";
    fs::create_directories(scratch);
    makeCollection(scratch / "Kvex.db");
    // Runs without injection or a kill moment. The title differs from the scenarios' own, so the
    // old sheet can be told from a new one.
    const Run made = launch({kvexdb({"sheet", (scratch / "Kvex.db").string(), "-o",
                                     (scratch / name).string(), "--title", "Старый лист"}),
                             {},
                             {}},
                            scratch);
    if (made.exitCode != 0) {
        std::fprintf(stderr, "cannot make the old worksheet: %s\n", made.err.c_str());
        std::exit(3);
    }
    fs::copy_file(scratch / name, folder / name);
    fs::remove_all(scratch);
}

// The command lines are built when a run starts, not here, so listing the scenarios for usage
// touches no file.
std::vector<Scenario> scenarios() {
    std::vector<Scenario> list;
    list.push_back({"init",
                    [](const fs::path&) {},
                    [](const fs::path& f) {
                        return kvexdb({"init", "--sample", (f / "new.db").string()});
                    },
                    {},
                    newCollectionAt("new.db"),
                    false,
                    "new.db"});
    // The source is named read-only, so each run also checks that it kept its bytes.
    list.push_back(
        {"convert",
         [](const fs::path& f) { makeCollection(f / "old.db"); },
         [](const fs::path& f) {
             return kvexdb({"convert", (f / "old.db").string(), (f / "new.db").string()});
         },
         {"old.db"},
         newCollectionAt("new.db"),
         true,
         "new.db"});
    // Both files of the old table are read-only for the import, the one holding the blobs
    // included.
    list.push_back(
        {"import-paradox",
         [](const fs::path& f) {
             kordemon::testing::buildParadoxTable(oldTasks(), {}).write(f / "OLD.DB");
         },
         [](const fs::path& f) {
             return kvexdb({"import-paradox", (f / "OLD.DB").string(), (f / "new.db").string()});
         },
         {"OLD.DB", "OLD.MB"},
         newCollectionAt("new.db"),
         true,
         "new.db"});
    // The expected collection is the source itself, as judgeBackup compares the snapshot with it.
    // The trash entry makes sure that more than the task table has to be copied.
    list.push_back({"backup",
                    [](const fs::path& f) { makeCollectionWithTrash(f / "Kvex.db"); },
                    [](const fs::path& f) {
                        return kvexdb({"backup", (f / "Kvex.db").string()});
                    },
                    {"Kvex.db"},
                    judgeBackup,
                    true,
                    "Kvex.db"});
    // The collection is changed in place, so nothing is read-only here; changedInPlace accepts the
    // old state or the clean run's, and nothing between them.
    list.push_back({"restore",
                    [](const fs::path& f) { makeCollectionWithTrash(f / "Kvex.db"); },
                    [](const fs::path& f) {
                        return kvexdb({"restore", (f / "Kvex.db").string(), "1"});
                    },
                    {},
                    changedInPlace("Kvex.db"),
                    false,
                    "Kvex.db"});
    list.push_back({"trash-empty",
                    [](const fs::path& f) { makeCollectionWithTrash(f / "Kvex.db"); },
                    [](const fs::path& f) {
                        return kvexdb({"trash", (f / "Kvex.db").string(), "--empty"});
                    },
                    {},
                    changedInPlace("Kvex.db"),
                    false,
                    "Kvex.db"});
    // Gives four scenarios, from sheet-pdf-new to sheet-odt-over-old. The lambdas capture over and
    // out by value, because they are called long after these loop variables are gone.
    for (const char* kind : {"pdf", "odt"})
        for (bool over : {false, true}) {
            const std::string out = std::string("sheet.") + kind;
            list.push_back({std::string("sheet-") + kind + (over ? "-over-old" : "-new"),
                            [over, out](const fs::path& f) {
                                makeCollection(f / "Kvex.db");
                                if (over)
                                    makeSheet(f, out);
                            },
                            [out](const fs::path& f) {
                                return kvexdb({"sheet", (f / "Kvex.db").string(), "-o",
                                               (f / out).string(), "--title", "Контрольная"});
                            },
                            {},
                            sheetWithUses(out),
                            true,
                            "Kvex.db",
                            out,
                            true});
        }
    // The export records no uses, so the collection is read-only here and sheetAt suffices. The
    // old bank is a short text, which is enough because the state before is recognised by its
    // bytes.
    for (bool over : {false, true})
        list.push_back({std::string("moodle-xml") + (over ? "-over-old" : "-new"),
                        [over](const fs::path& f) {
                            makeCollection(f / "Kvex.db");
                            if (over)
                                writeFile(f / "bank.xml", "an older bank\n");
                        },
                        [](const fs::path& f) {
                            return kvexdb({"export", "--format", "moodle-xml",
                                           (f / "Kvex.db").string(), "-o",
                                           (f / "bank.xml").string()});
                        },
                        {"Kvex.db"},
                        sheetAt("bank.xml"),
                        false,
                        "",
                        "bank.xml"});
    // Starts this program again in drive mode, so the injected faults strike the table code itself
    // without kvexdb around it.
    list.push_back(
        {"table",
         [](const fs::path& f) { makeCollection(f / "Kvex.db"); },
         [](const fs::path& f) {
             return std::vector<std::string>{selfPath, "drive", (f / "Kvex.db").string()};
         },
         {},
         judgeDriver,
         false,
         "Kvex.db"});
    return list;
}

// ---------------------------------------------------------------------------------------------
// The loops

struct Tally {
    int runs = 0;
    // Filled only with points at which a fault was really made, or with kill times in
    // milliseconds, so the number can be lower than that of the runs.
    std::set<std::string> points;
    int outcomes[kOutcomes] = {};
    std::map<int, std::vector<std::string>> examples;
    std::map<int, std::map<std::string, int>> byCall; // bad outcome -> kind of call -> runs

    void add(const Verdict& verdict, const std::string& where) {
        if (verbose)
            std::printf("  %s: %s %s\n", where.c_str(), outcomeNames[int(verdict.outcome)],
                        verdict.detail.c_str());
        ++runs;
        ++outcomes[int(verdict.outcome)];
        // The first word of where is the kind: "malloc #12 ENOMEM" counts under malloc. In the
        // kill loop it is "killed" or "ran".
        if (bad(verdict.outcome))
            ++byCall[int(verdict.outcome)][where.substr(0, where.find(' '))];
        // Creates an empty list for good outcomes too, which print has to skip. The count by kind
        // was raised just above, so the limit of 2 keeps the first two examples of a kind, and the
        // list holds at most 8.
        auto& kept = examples[int(verdict.outcome)];
        // A few of each kind of call, so that one kind failing often hides no other.
        if (bad(verdict.outcome) && kept.size() < 8 &&
            byCall[int(verdict.outcome)][where.substr(0, where.find(' '))] <= 2)
            kept.push_back(where + ": " + verdict.detail);
    }

    int print(const std::string& title) const {
        std::printf("\n%s\n  runs %d, distinct fault points %zu\n", title.c_str(), runs,
                    points.size());
        int badRuns = 0;
        for (int i = 0; i < kOutcomes; ++i) {
            std::printf("  %-27s %d\n", outcomeNames[i], outcomes[i]);
            if (bad(Outcome(i)))
                badRuns += outcomes[i];
        }
        for (const auto& [outcome, lines] : examples) {
            // Good outcomes have an empty list and no entry in byCall, so going on would make at()
            // throw.
            if (lines.empty())
                continue;
            std::string calls;
            for (const auto& [call, count] : byCall.at(outcome))
                calls += (calls.empty() ? "" : ", ") + call + " " + std::to_string(count);
            std::printf("    %s by call: %s\n", outcomeNames[outcome], calls.c_str());
            for (const std::string& line : lines)
                std::printf("    %s %s\n", outcomeNames[outcome], line.c_str());
        }
        std::fflush(stdout);
        // The loops turn this number into the exit code: 0 when there was no bad run, otherwise 1.
        return badRuns;
    }
};

// The fixture stays untouched after it is prepared, work is made anew from it for each run, and
// scratch lies outside work so that the runner's own files do not show up in its listings.
struct Places {
    fs::path root, fixture, work, scratch;
};

// FAULT_RUNNER_KEEP=FOLDER keeps the folder of every run with a bad outcome there, with the
// command's output, to look at.
void keepForLook(const Places& places, const Verdict& verdict, std::string name) {
    const char* keep = std::getenv("FAULT_RUNNER_KEEP");
    if (!keep || !bad(verdict.outcome))
        return;
    std::replace(name.begin(), name.end(), ' ', '-');
    const fs::path kept = fs::path(keep) / name;
    fs::remove_all(kept);
    fs::create_directories(kept);
    // Has to happen before the next freshWork deletes the folder. After a kill whose leftovers
    // were examined, the folder and the output are already those of the run that followed.
    fs::copy(places.work, kept / "work", fs::copy_options::recursive);
    for (const char* file : {"stdout", "stderr", "report"})
        if (fs::exists(places.scratch / file))
            fs::copy_file(places.scratch / file, kept / file);
    writeFile(kept / "verdict",
              std::string(outcomeNames[int(verdict.outcome)]) + " " + verdict.detail + "\n");
}

Places makePlaces(const Scenario& scenario) {
    // mkdtemp writes the final name over the X characters, so this must be an array that can be
    // changed, not a pointer to a literal.
    char pattern[] = "/tmp/kordemon-faults-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        std::exit(3);
    }
    Places places{pattern, fs::path(pattern) / "fixture", fs::path(pattern) / "work",
                  fs::path(pattern) / "scratch"};
    // The work folder is not created here; copying the fixture creates it.
    fs::create_directories(places.fixture);
    fs::create_directories(places.scratch);
    scenario.prepare(places.fixture);
    return places;
}

void freshWork(const Places& places) {
    // Deleting first keeps the leftovers of one run out of the next one's listing, where they
    // would pass for part of the fixture.
    fs::remove_all(places.work);
    fs::copy(places.fixture, places.work, fs::copy_options::recursive);
}

// The clean run, counted: what every fault run is judged against.
Expected cleanRun(const Scenario& scenario, const Places& places) {
    freshWork(places);
    Expected expected;
    expected.run =
        launch({scenario.command(places.work),
                {"LD_PRELOAD=" + std::string(FAULTINJECT_PATH), "KORDEMON_FAULT_CALL=none"},
                {}},
               places.scratch);
    expected.after = listFolder(places.work);
    // A command that fails without a fault gives nothing to compare with, so the runner stops here
    // rather than judge runs against it.
    if (expected.run.exitCode != 0) {
        std::fprintf(stderr, "%s: the clean run failed (%s): %s\n", scenario.name.c_str(),
                     describe(expected.run).c_str(), expected.run.err.c_str());
        std::exit(3);
    }
    // The sheet and the collection are read now, because the next run replaces the work folder.
    if (!scenario.expectedSheet.empty())
        expected.sheet = sheetContent(places.work / scenario.expectedSheet);
    if (!scenario.expectedCollection.empty())
        expected.collection =
            readCollection(places.work / scenario.expectedCollection, places.scratch);
    return expected;
}

// Sanity of the clean run itself: a runner that compares with a wrong result finds nothing.
void checkCleanRun(const Scenario& scenario, const Expected& expected) {
    // Compares the clean run with data the runner made itself. It covers convert, import-paradox,
    // init and table; the other scenarios pass through without a test here.
    const Collection& c = expected.collection;
    std::string wrong;
    if (scenario.name == "convert" && c.tasks != keysOf(fixtureTasks()))
        wrong = "the converted tasks differ from the fixture";
    if (scenario.name == "import-paradox" && c.tasks.size() != oldTasks().size())
        wrong = "the imported collection lacks tasks";
    if (scenario.name == "init" && (c.tasks.empty() || !c.valid()))
        wrong = "the sample collection is empty";
    if (scenario.name == "table" && c.tasks != driverModel(int(driverSteps().size())))
        wrong = "the driven table differs from the model";
    if (!wrong.empty()) {
        std::fprintf(stderr, "%s: %s\n", scenario.name.c_str(), wrong.c_str());
        std::exit(3);
    }
}

struct FaultPoint {
    std::string kind;
    // Counted from 1 within the calls of this kind.
    unsigned long at;
    std::string error;
    bool sticky;
};

std::vector<FaultPoint> faultPoints(const Run& clean, unsigned long perKind, bool allErrnos) {
    std::vector<FaultPoint> points;
    // Kinds the clean run did not report have no entry and therefore no points.
    for (const auto& [kind, count] : clean.counts) {
        std::vector<std::string> errors;
        if (kind == "malloc")
            errors = {"ENOMEM"};
        else if (allErrnos)
            errors = {"EIO", "ENOSPC"};
        else if (kind == "write" || kind == "pwrite" || kind == "create" || kind == "ftruncate")
            errors = {"ENOSPC"};
        else
            errors = {"EIO"};
        // A set, so that rounding to the same number gives one point, not two.
        std::set<unsigned long> chosen;
        if (perKind == 0 || count <= perKind) {
            for (unsigned long n = 1; n <= count; ++n)
                chosen.insert(n);
        } else if (perKind == 1) {
            // Handled separately because the formula below would divide by zero; of 100 calls it
            // takes number 51.
            chosen.insert(1 + count / 2);
        } else {
            // Spreads the points evenly and takes in the first and the last call: 4 points over
            // 100 calls give 1, 34, 67 and 100.
            for (unsigned long i = 0; i < perKind; ++i)
                chosen.insert(1 + i * (count - 1) / (perKind - 1));
        }
        // Each chosen I/O call is tried alone and as the start of a lasting fault, for each error:
        // 4 points on write make 8 runs, or 16 with all-errnos. Allocations are tried alone only.
        for (const std::string& error : errors)
            for (bool sticky : {false, true})
                for (unsigned long n : chosen)
                    if (!sticky || kind != "malloc")
                        points.push_back({kind, n, error, sticky});
    }
    return points;
}

int faultLoop(const Scenario& scenario, unsigned long perKind, bool allErrnos) {
    const Places places = makePlaces(scenario);
    expectations[scenario.name] = cleanRun(scenario, places);
    const Expected& expected = expectations[scenario.name];
    checkCleanRun(scenario, expected);
    // Every success is compared with the clean run's result: it must not vary by itself. The
    // driver's trash entries and a sheet's uses carry the time they were made, and their judges
    // read the tasks (and the uses but their time) only.
    const Expected again = cleanRun(scenario, places);
    const Collection& first = expected.collection;
    const Collection& second = again.collection;
    const bool sameCollection = scenario.name == "table" ? second.taskRows == first.taskRows
                                : scenario.logsAfterResult
                                    ? second.taskRows == first.taskRows && second.uses == first.uses
                                    : second.everything == first.everything;
    // If the result varied by itself, good runs would be judged as different. The runner gives up
    // with 3, its own failure, and not with 1 for bad outcomes.
    if (again.sheet != expected.sheet || !sameCollection) {
        std::fprintf(stderr, "%s: two clean runs leave different results\n", scenario.name.c_str());
        fs::remove_all(places.root);
        return 3;
    }
    std::string counted;
    for (const auto& [kind, count] : expected.run.counts)
        counted += " " + kind + " " + std::to_string(count);
    std::printf("%s: a clean run makes%s\n", scenario.name.c_str(), counted.c_str());

    Tally tally;
    for (const FaultPoint& point : faultPoints(expected.run, perKind, allErrnos)) {
        // Begins with the kind, which Tally cuts out at the first space. The selection below
        // compares by prefix, so "malloc #149" would also pick #1494 unless a space follows the
        // number.
        const std::string where = point.kind + " #" + std::to_string(point.at) + " " + point.error +
                                  (point.sticky ? " and on" : "");
        // FAULT_RUNNER_ONLY="malloc #1494 " repeats the runs of one fault point.
        if (const char* only = std::getenv("FAULT_RUNNER_ONLY"); only && !where.starts_with(only))
            continue;
        freshWork(places);
        // The listing is taken here, before the launch. The last member tells verdictOf and its
        // journal rule that the fault lasts.
        Context context{&scenario, places.work, places.scratch, listFolder(places.work),
                        {},        point.sticky};
        const Run run = launch(
            {scenario.command(places.work),
             {"LD_PRELOAD=" + std::string(FAULTINJECT_PATH), "KORDEMON_FAULT_CALL=" + point.kind,
              "KORDEMON_FAULT_AT=" + std::to_string(point.at),
              "KORDEMON_FAULT_ERRNO=" + point.error,
              std::string("KORDEMON_FAULT_STICKY=") + (point.sticky ? "1" : "0")},
             {}},
            places.scratch);
        context.after = listFolder(places.work);
        // A point may not be reached if the run made fewer calls than the clean one. verdictOf
        // then gets no fault to excuse a failure with, so such a run has to succeed.
        const bool made = !run.fired.empty();
        if (made)
            tally.points.insert(point.kind + " " + std::to_string(point.at));
        const Verdict verdict = verdictOf(context, run, made, false);
        tally.add(verdict, where);
        keepForLook(places, verdict, scenario.name + " " + where);
    }
    fs::remove_all(places.root);
    return tally.print(scenario.name + " (faults)") == 0 ? 0 : 1;
}

// After a killed run: hidden temporaries and journals it left must go with the next clean run of
// the command, and that run must do the work when the killed one had not.
std::optional<Verdict> nextRunCleans(const Scenario& scenario, const Places& places,
                                     const Verdict& verdict) {
    // The result is complete and nothing was left, so another run would show nothing new.
    if (verdict.outcome == Outcome::Succeeded)
        return std::nullopt;
    // A leftover with an ordinary name could be taken for a real file by the user, so it stays a
    // bad outcome even if a later run would remove it.
    for (const std::string& name : verdict.leftovers)
        if (!looksTemporary(name))
            return verdict;
    if (scenario.name == "backup" && verdict.resultThere) // a snapshot is named by its second
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Runs in the folder just as the kill left it, without freshWork in between: the point is to
    // see whether the command copes with what it finds.
    const Run again = launch({scenario.command(places.work), {}, {}}, places.scratch);
    std::string remaining;
    for (const std::string& name : verdict.leftovers)
        if (fs::exists(places.work / name))
            remaining += " " + name;
    if (!remaining.empty())
        return Verdict{Outcome::Leftover, "the next run left" + remaining, verdict.leftovers};
    // The exit code counts only when the killed run had not finished the work. If the result was
    // already there, the repeated run may refuse, as long as the leftovers are gone.
    if (!verdict.resultThere && again.exitCode != 0)
        return Verdict{Outcome::WrongFailure,
                       "after the kill the next run fails: " + firstLine(again.err),
                       {}};
    return Verdict{verdict.resultThere ? Outcome::Succeeded : Outcome::FailedCleanly, "", {}};
}

int killLoop(const Scenario& scenario, int rounds) {
    const Places places = makePlaces(scenario);
    expectations[scenario.name] = cleanRun(scenario, places);
    checkCleanRun(scenario, expectations[scenario.name]);
    const double duration = expectations[scenario.name].run.seconds;
    std::printf("%s: a clean run takes %.3f s\n", scenario.name.c_str(), duration);
    // A fixed seed repeats the same sequence of draws, though the moments still scale with the
    // measured duration.
    std::mt19937 random(20261216);
    Tally tally;
    for (int round = 0; round < rounds; ++round) {
        freshWork(places);
        Context context{&scenario, places.work, places.scratch, listFolder(places.work), {}};
        // Reaches a fifth beyond the clean run's time: for 0.5 s the range is 0 to 600000
        // microseconds. So the last moments of a run are covered too, and about one round in six
        // may finish before its kill.
        const auto after = std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, long(duration * 1.2e6))(random));
        const Run run = launch({scenario.command(places.work), {}, after}, places.scratch);
        context.after = listFolder(places.work);
        // A run that ended before its moment, died from another signal or hung is not counted as
        // killed; it is then judged by its exit, with no fault to excuse a failure.
        const bool killed = run.exitCode < 0 && run.signal == SIGKILL && !run.timedOut;
        Verdict verdict = verdictOf(context, run, false, killed);
        // Other bad verdicts stand as they are: a damaged file is not excused by what a later run
        // makes of it.
        if (killed && (verdict.outcome == Outcome::Leftover || !bad(verdict.outcome)))
            if (const auto next = nextRunCleans(scenario, places, verdict))
                verdict = *next;
        if (killed)
            tally.points.insert(std::to_string(after.count() / 1000) + " ms");
        const std::string where = (killed ? "killed at " : "ran to the end, ") +
                                  std::to_string(after.count() / 1000) + " ms";
        tally.add(verdict, where);
        keepForLook(places, verdict, scenario.name + " " + where);
    }
    fs::remove_all(places.root);
    return tally.print(scenario.name + " (kills)") == 0 ? 0 : 1;
}

// The runner's own check: files left as a faulty program would leave them must get the verdict
// that names the fault, and a clean result must pass. A runner that misses faults finds nothing.
struct Forged {
    const char* scenario;
    const char* what;
    int exitCode;
    // Changes the fresh copy of the fixture into what the pretended program left; clean is the
    // listing from a real clean run, to take good files from.
    std::function<void(const fs::path& work, const Listing& clean)> leave;
    Outcome expected;
    const char* out = ""; // what the program printed on stdout
    bool diskStaysBroken = false;
    const char* err = ""; // what it printed on stderr
};

// The name must be in the clean listing, and its folder must exist, which is why the backup cases
// create backups/ first.
void putClean(const fs::path& work, const Listing& clean, const std::string& name) {
    writeFile(work / name, clean.at(name));
}

// Keeps the first two thirds, 600 of 900 bytes, so the beginning looks right and the end is
// missing.
void cutShort(const fs::path& file) {
    const std::string bytes = readFile(file);
    writeFile(file, bytes.substr(0, bytes.size() * 2 / 3));
}

// The position must lie within the file. An xor with a value other than zero changes the byte
// whatever it was.
void flipByte(const fs::path& file, std::size_t at) {
    std::string bytes = readFile(file);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    writeFile(file, bytes);
}

// The name depends on when the clean run was made, so it is looked up in the listing instead of
// being written into the cases.
std::string snapshotName(const Listing& clean) {
    for (const auto& [name, bytes] : clean)
        if (name.starts_with("backups/") && bytes != "/")
            return name;
    return {};
}

int selfCheck() {
    const auto oldPdf = [](const fs::path& work, const Listing&) {
        (void)work; // the fixture's old worksheet stays
    };
    // Places the collection along with the sheet, because its usage log has to show the uses for a
    // complete result. newPdfOnly below leaves it out on purpose.
    const auto newPdf = [](const fs::path& work, const Listing& clean) {
        putClean(work, clean, "sheet.pdf");
        putClean(work, clean, "Kvex.db");
    };
    const auto newPdfOnly = [](const fs::path& work, const Listing& clean) {
        putClean(work, clean, "sheet.pdf");
    };
    const std::vector<Forged> cases = {
        {"sheet-pdf-over-old", "the whole new worksheet", 0, newPdf, Outcome::Succeeded},
        {"sheet-pdf-over-old", "the old worksheet kept on failure", 2, oldPdf,
         Outcome::FailedCleanly},
        {"sheet-pdf-over-old", "the old worksheet kept but success said", 0, oldPdf,
         Outcome::WrongSuccess},
        {"sheet-pdf-over-old", "the new worksheet but failure said", 2, newPdf,
         Outcome::WrongFailure},
        {"sheet-pdf-over-old", "success said while every sync failed", 0, newPdf,
         Outcome::WrongSuccess, "", true},
        {"sheet-pdf-over-old", "another whole worksheet, success said without a word", 0,
         [](const fs::path& work, const Listing&) {
             std::string bytes = readFile(work / "sheet.pdf");
             // The searched text has 17 characters, so this is the first digit of the year, and
             // the xor turns a 2 into a 3. The document stays whole and its bytes differ from the
             // old ones, but its content is still the old sheet's, which must come out as
             // different.
             bytes[bytes.find("/CreationDate (D:") + 17] ^= 1;
             writeFile(work / "sheet.pdf", bytes);
         },
         Outcome::WrongSuccess},
        {"sheet-pdf-over-old", "a worksheet cut short, success said", 0,
         [&](const fs::path& work, const Listing& clean) {
             newPdf(work, clean);
             cutShort(work / "sheet.pdf");
         },
         Outcome::Corrupt},
        {"sheet-pdf-over-old", "the old worksheet cut short, failure said", 2,
         [](const fs::path& work, const Listing&) { cutShort(work / "sheet.pdf"); },
         Outcome::Corrupt},
        {"sheet-pdf-over-old", "a hidden temporary left on failure", 2,
         [](const fs::path& work, const Listing&) { writeFile(work / ".sheet.tmp", "%PDF-"); },
         Outcome::Leftover},
        {"sheet-pdf-over-old", "the collection damaged", 0,
         [&](const fs::path& work, const Listing& clean) {
             newPdf(work, clean);
             // The header of an SQLite file takes 100 bytes, so this hits the start of the first
             // page's tree, which holds the schema.
             flipByte(work / "Kvex.db", 100);
         },
         Outcome::Corrupt},
        {"sheet-pdf-over-old", "the uses not recorded, success said without a word", 0, newPdfOnly,
         Outcome::WrongSuccess},
        {"sheet-pdf-over-old", "the uses not recorded, and said", 0, newPdfOnly,
         Outcome::SucceededWithWarning, "", false,
         "kvexdb: лист записан, но в коллекцию не записано, где использованы его задачи"},
        {"sheet-pdf-over-old", "the uses recorded for the old worksheet kept", 2,
         [](const fs::path& work, const Listing& clean) { putClean(work, clean, "Kvex.db"); },
         Outcome::Corrupt},
        {"sheet-pdf-over-old", "half the uses recorded", 0,
         [&](const fs::path& work, const Listing& clean) {
             newPdf(work, clean);
             // Leaves some of the recorded uses, so the log is neither empty nor equal to the
             // clean run's.
             RawDb(work / "Kvex.db").exec("DELETE FROM KvexUsage WHERE ID > 3");
         },
         Outcome::Corrupt},
        {"sheet-pdf-over-old", "a task of the collection changed", 0,
         [&](const fs::path& work, const Listing& clean) {
             newPdf(work, clean);
             // The number of tasks stays the same; the case shows that the fields are compared and
             // not just counted.
             RawDb(work / "Kvex.db").exec("UPDATE Kvex SET Level = 9 WHERE ID = 2");
         },
         Outcome::Lost},
        {"sheet-odt-new", "the whole document", 0,
         [](const fs::path& work, const Listing& clean) {
             putClean(work, clean, "sheet.odt");
             putClean(work, clean, "Kvex.db");
         },
         Outcome::Succeeded},
        {"sheet-odt-new", "an archive cut short", 0,
         [](const fs::path& work, const Listing& clean) {
             putClean(work, clean, "sheet.odt");
             // A zip archive has its directory at the end, so the cut takes it away.
             cutShort(work / "sheet.odt");
         },
         Outcome::Corrupt},
        {"sheet-odt-new", "an entry's bytes changed", 0,
         [](const fs::path& work, const Listing& clean) {
             putClean(work, clean, "sheet.odt");
             flipByte(work / "sheet.odt", clean.at("sheet.odt").size() / 3);
         },
         Outcome::Corrupt},
        {"convert", "the whole new collection", 0,
         [](const fs::path& work, const Listing& clean) { putClean(work, clean, "new.db"); },
         Outcome::Succeeded},
        {"convert", "success said, nothing written", 0, [](const fs::path&, const Listing&) {},
         Outcome::WrongSuccess},
        {"convert", "a task short", 0,
         [](const fs::path& work, const Listing& clean) {
             putClean(work, clean, "new.db");
             RawDb(work / "new.db").exec("DELETE FROM Kvex WHERE ID = 3");
         },
         Outcome::Corrupt},
        {"convert", "a journal left beside the result", 0,
         [](const fs::path& work, const Listing& clean) {
             putClean(work, clean, "new.db");
             writeFile(work / "new.db-journal", "");
         },
         Outcome::Leftover},
        {"convert", "a half-written collection left on failure", 2,
         [](const fs::path& work, const Listing& clean) {
             putClean(work, clean, "new.db");
             cutShort(work / "new.db");
         },
         Outcome::Corrupt},
        {"restore", "a task gone on failure", 2,
         [](const fs::path& work, const Listing&) {
             RawDb(work / "Kvex.db").exec("DELETE FROM Kvex WHERE ID = 5");
         },
         Outcome::Lost},
        {"restore", "the task back but its trash entry kept", 0,
         [](const fs::path& work, const Listing&) {
             // Puts the trashed task back without clearing the trash, the state of a restore that
             // stopped between its two halves.
             RawDb(work / "Kvex.db")
                 .exec("INSERT INTO Kvex (Kvex, Level, Pr, Dec) SELECT Kvex, Level, Pr, Dec "
                       "FROM KvexTrash");
         },
         Outcome::Corrupt},
        {"restore", "a journal left after a single failed call", 2,
         [](const fs::path& work, const Listing&) { writeFile(work / "Kvex.db-journal", ""); },
         Outcome::Leftover},
        {"restore", "the restored collection", 0,
         [](const fs::path& work, const Listing& clean) { putClean(work, clean, "Kvex.db"); },
         Outcome::Succeeded},
        {"backup", "a snapshot short of a task", 0,
         [](const fs::path& work, const Listing& clean) {
             const std::string name = snapshotName(clean);
             fs::create_directories(work / "backups");
             putClean(work, clean, name);
             RawDb(work / name).exec("DELETE FROM Kvex WHERE ID = 1");
         },
         Outcome::Corrupt},
        {"backup", "a whole snapshot", 0,
         [](const fs::path& work, const Listing& clean) {
             fs::create_directories(work / "backups");
             putClean(work, clean, snapshotName(clean));
         },
         Outcome::Succeeded},
        {"table", "two steps reported, neither stored", 2, [](const fs::path&, const Listing&) {},
         Outcome::Lost, "done 1\ndone 2\n"},
        {"table", "nothing reported, a task gone", 2,
         [](const fs::path& work, const Listing&) {
             RawDb(work / "Kvex.db").exec("DELETE FROM Kvex WHERE ID = 2");
         },
         Outcome::Lost},
        {"table", "nothing reported, nothing changed", 2, [](const fs::path&, const Listing&) {},
         Outcome::FailedCleanly},
        {"table", "every step reported and stored", 0,
         [](const fs::path& work, const Listing& clean) { putClean(work, clean, "Kvex.db"); },
         Outcome::Succeeded, "done 1\ndone 2\ndone 3\ndone 4\ndone 5\n"},
    };
    // One fixture and one clean run serve all cases of a scenario; a clean run per case would only
    // cost time.
    std::map<std::string, std::pair<Places, Listing>> prepared;
    int wrong = 0;
    for (const Forged& forged : cases) {
        const Scenario* scenario = nullptr;
        // Built once and kept, since the contexts point into this list. Each forged case must name
        // a scenario in it, as the pointer is used below without a test.
        static const std::vector<Scenario> all = scenarios();
        for (const Scenario& candidate : all)
            if (candidate.name == forged.scenario)
                scenario = &candidate;
        if (!prepared.count(forged.scenario)) {
            const Places places = makePlaces(*scenario);
            expectations[scenario->name] = cleanRun(*scenario, places);
            prepared.emplace(forged.scenario,
                             std::make_pair(places, expectations[scenario->name].after));
        }
        const auto& [places, clean] = prepared.at(forged.scenario);
        freshWork(places);
        Context context{scenario, places.work, places.scratch, listFolder(places.work), {}};
        // Done between the two listings, in the place where a real run would have worked.
        forged.leave(places.work, clean);
        context.after = listFolder(places.work);
        Run run;
        run.exitCode = forged.exitCode;
        run.out = forged.out;
        run.err = forged.err;
        context.diskStaysBroken = forged.diskStaysBroken;
        // Adds what a real report would have shown, so that the rule on success after failed syncs
        // in verdictOf applies.
        if (forged.diskStaysBroken)
            run.failedCalls["fsync"] = 2;
        // Any name but malloc will do: with malloc, a pretended crash could pass as memory running
        // out.
        run.fired.insert("forged 1");
        const Verdict verdict = verdictOf(context, run, true, false);
        const bool right = verdict.outcome == forged.expected;
        wrong += right ? 0 : 1;
        std::printf("%s %s, %s: %s%s%s\n", right ? "ok  " : "MISS", forged.scenario, forged.what,
                    outcomeNames[int(verdict.outcome)], right ? "" : " instead of ",
                    right ? "" : outcomeNames[int(forged.expected)]);
    }
    for (const auto& [name, prepared] : prepared)
        fs::remove_all(prepared.first.root);
    return wrong == 0 ? 0 : 1;
}

// Returns 3, so a mistyped command is not mistaken for a finished check with or without bad
// outcomes.
int usage() {
    std::fprintf(stderr, "usage: fault_runner faults SCENARIO POINTS [all-errnos]\n"
                         "       fault_runner kills SCENARIO ROUNDS\n"
                         "       fault_runner drive FILE\n"
                         "       fault_runner self-check\n"
                         "scenarios:");
    for (const Scenario& scenario : scenarios())
        std::fprintf(stderr, " %s%s", scenario.name.c_str(), scenario.killable ? "*" : "");
    std::fprintf(stderr, "  (* also kills)\n");
    return 3;
}

} // namespace

int main(int argc, char** argv) {
    // Handled before anything else, because the driver runs with injected faults: an allocation
    // failing out here would escape the try in drive and not end as a reported failure.
    if (argc == 3 && std::strcmp(argv[1], "drive") == 0)
        return drive(argv[2]);
    // Gives the absolute path of this executable however it was called, which posix_spawn needs as
    // it does not search for a bare name.
    selfPath = fs::canonical("/proc/self/exe").string();
    if (argc == 2 && std::strcmp(argv[1], "self-check") == 0)
        return selfCheck();
    if (argc < 4)
        return usage();
    const std::string mode = argv[1];
    for (const Scenario& scenario : scenarios()) {
        if (scenario.name != argv[2])
            continue;
        if (mode == "faults")
            return faultLoop(scenario, std::stoul(argv[3]),
                             argc > 4 && std::string(argv[4]) == "all-errnos");
        // A scenario that is not killable falls through to the usage text, where the star marks
        // those that are.
        if (mode == "kills" && scenario.killable)
            return killLoop(scenario, std::stoi(argv[3]));
    }
    return usage();
}
