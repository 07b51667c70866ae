#include "store/Backup.h"

#include "store/Database.h"
#include "store/NamedFile.h"
#include "store/Statement.h"
#include "store/TaskSql.h"
#include "store/TemporaryFile.h"
#include "store/Texts.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kordemon::backup {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr std::string_view kSuffix = ".db";
constexpr int kPagesPerStep = 4096;
constexpr std::size_t kBlockBytes = 4 << 20;
// A copy that other writers keep restarting is finished in one step instead, holding off the
// writers (they wait within their busy timeout) until it is done.
constexpr int kRestartsBeforeOneStep = 3;
constexpr auto kBusyRetry = milliseconds(50);
constexpr auto kBusyLimit = seconds(10);
// A writer that commits again and again leaves a reader only short gaps between its commits:
// short, frequent tries find one where the engine's growing waits keep missing them.
constexpr auto kReadLockRetry = milliseconds(1);

std::string twoDigits(unsigned value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

bool readNumber(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void copyPages(Database& source, Database& target, const Progress& progress) {
    sqlite3_backup* copy = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!copy)
        target.fail(sqlite3_errcode(target.handle()));
    int restarts = 0;
    int lastRemaining = -1;
    auto busySince = steady_clock::time_point();
    int rc = SQLITE_OK;
    while (true) {
        rc = sqlite3_backup_step(copy, restarts < kRestartsBeforeOneStep ? kPagesPerStep : -1);
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (busySince == steady_clock::time_point())
                busySince = steady_clock::now();
            if (steady_clock::now() - busySince > kBusyLimit)
                break;
            std::this_thread::sleep_for(kBusyRetry);
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        busySince = {};
        const int remaining = sqlite3_backup_remaining(copy);
        const int total = sqlite3_backup_pagecount(copy);
        if (lastRemaining >= 0 && remaining > lastRemaining)
            ++restarts;
        lastRemaining = remaining;
        if (progress && total > 0)
            progress(1.0 - static_cast<double>(remaining) / total);
    }
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE)
        source.fail(rc);
    if (progress)
        progress(1.0);
}

// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    FileDescriptor(const fs::path& path, int flags)
        : m_fd(::open(path.c_str(), flags | O_CLOEXEC)) {
        if (m_fd < 0)
            throw Error(systemError(path.string()));
    }
    ~FileDescriptor() { ::close(m_fd); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string scalarText(Database& database, const char* sql) {
    const PreparedStatement statement = database.prepare(sql);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW)
        database.fail(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    return text ? text : "";
}

long long scalarNumber(Database& database, const char* sql) {
    return std::stoll(scalarText(database, sql));
}

// Copies bytes [begin, end) of one file into the same place of another, within the kernel where
// the file system can and through a buffer where it cannot (found at the first copy).
class ByteCopier {
public:
    ByteCopier(int from, int to, const Progress& progress)
        : m_from(from)
        , m_to(to)
        , m_progress(progress) {}

    void copy(long long begin, long long end, long long total) {
        while (begin < end) {
            const auto wanted = static_cast<std::size_t>(
                std::min<long long>(static_cast<long long>(kBlockBytes), end - begin));
            const ssize_t got = m_inKernel ? copyInKernel(begin, wanted) : 0;
            begin += got > 0 ? got : copyThroughBuffer(begin, wanted);
            if (m_progress)
                m_progress(static_cast<double>(begin) / static_cast<double>(total));
        }
    }

private:
    // 0 when the file system cannot copy in the kernel at all; copying goes on through a buffer.
    ssize_t copyInKernel(long long at, std::size_t wanted) {
        loff_t in = at, out = at;
        const ssize_t got = ::copy_file_range(m_from, &in, m_to, &out, wanted, 0);
        if (got < 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            m_inKernel = false;
            return 0;
        }
        if (got < 0)
            throw Error(systemError("copy"));
        if (got == 0)
            throw Error("file ended before its last page");
        return got;
    }

    ssize_t copyThroughBuffer(long long at, std::size_t wanted) {
        m_block.resize(kBlockBytes);
        const ssize_t got = ::pread(m_from, m_block.data(), wanted, at);
        if (got <= 0)
            throw Error(got == 0 ? std::string("file ended before its last page")
                                 : systemError("read"));
        for (ssize_t put = 0; put < got;) {
            const ssize_t written =
                ::pwrite(m_to, m_block.data() + put, static_cast<std::size_t>(got - put), at + put);
            if (written < 0)
                throw Error(systemError("write"));
            put += written;
        }
        return got;
    }

    int m_from;
    int m_to;
    const Progress& m_progress;
    bool m_inKernel = true;
    std::vector<char> m_block;
};

struct ReadLockWait {
    steady_clock::time_point since;
};

int retryReadLockSoon(void* wait, int triesSoFar) {
    steady_clock::time_point& since = static_cast<ReadLockWait*>(wait)->since;
    if (triesSoFar == 0)
        since = steady_clock::now();
    if (steady_clock::now() - since > kBusyLimit)
        return 0;
    std::this_thread::sleep_for(kReadLockRetry);
    return 1;
}

// Begins a read transaction that holds the file's read lock until its end; returns the size of
// the database in bytes.
long long lockForReading(Database& source) {
    source.exec("BEGIN");
    return scalarNumber(source, "PRAGMA page_count") * scalarNumber(source, "PRAGMA page_size");
}

// A file with a rollback journal is copied byte for byte, a piece at a time, each piece under a
// read lock of its own: between pieces a writer (the window saving) commits within its busy
// timeout instead of waiting for the whole copy. A commit between pieces, which the engine's
// data_version shows, starts the copy again; after a few restarts it is copied in one piece, the
// writers waiting for it.
void copyInPieces(Database& source, int from, const fs::path& target, const Progress& progress,
                  long long bytesPerLock) {
    const FileDescriptor to(target, O_WRONLY | O_TRUNC);
    ByteCopier copier(from, to.get(), progress);
    for (int attempt = 0;; ++attempt) {
        const long long piece = attempt < kRestartsBeforeOneStep ? bytesPerLock : LLONG_MAX;
        const long long size = lockForReading(source);
        const long long version = scalarNumber(source, "PRAGMA data_version");
        bool changed = false;
        for (long long done = 0; done < size && !changed;) {
            const long long end = size - done > piece ? done + piece : size;
            copier.copy(done, end, size);
            done = end;
            if (done < size) {
                source.exec("COMMIT");
                changed = lockForReading(source) != size ||
                          scalarNumber(source, "PRAGMA data_version") != version;
            }
        }
        source.exec("COMMIT");
        if (changed)
            continue;
        if (::ftruncate(to.get(), size) != 0)
            throw Error(systemError("truncate"));
        return;
    }
}

// A file with a rollback journal is copied byte for byte under read locks; one in WAL mode,
// whose latest pages may live in the log, page by page through the engine's online backup.
void copyDatabase(const fs::path& file, const fs::path& target, const Progress& progress,
                  long long bytesPerLock) {
    // Opened before the connection and closed after it: closing any descriptor of the file drops
    // every lock this process holds on it, the connection's read lock included.
    const FileDescriptor bytes(file, O_RDONLY);
    ReadLockWait wait;
    Database source(file.string(), Database::Access::ReadOnly);
    sqlite3_busy_handler(source.handle(), retryReadLockSoon, &wait);
    if (scalarText(source, "PRAGMA journal_mode") == "wal") {
        Database copy(target.string(), Database::Access::ReadWrite);
        // The copy is synced as a whole before it is put in place; until then it is nothing.
        copy.exec("PRAGMA journal_mode=OFF");
        copy.exec("PRAGMA synchronous=OFF");
        copyPages(source, copy, progress);
        return;
    }
    copyInPieces(source, bytes.get(), target, progress, bytesPerLock);
}

// PRAGMA integrity_check's findings, empty when the copy is sound.
std::string integrityFindings(Database& copy) {
    const PreparedStatement statement = copy.prepare("PRAGMA integrity_check(10)");
    std::string findings;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        const std::string line = text ? text : "";
        if (line != "ok")
            findings += (findings.empty() ? "" : "; ") + line;
    }
    if (rc != SQLITE_DONE)
        copy.fail(rc);
    return findings;
}

int sourceMode(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        throw Error(systemError(file.string()));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<int>(info.st_mode & 0666 & ~mask);
}

// The table that makes a file a task collection, whatever else it holds.
bool holdsTaskTable(Database& database) {
    const PreparedStatement statement = database.prepare(task::tableKindSql().c_str());
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        database.fail(rc);
    return rc == SQLITE_ROW && sqlText(sqlite3_column_text(statement.get(), 0)) == "table";
}

// SQLite's first 16 bytes, and a page size it can have (1 stands for 65536): a cheap answer for
// a file that is no database at all, before the engine reads it.
bool hasDatabaseHeader(const fs::path& path) {
    constexpr std::string_view magic("SQLite format 3\0", 16);
    unsigned char header[18] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ::read(fd, header, sizeof header) == ssize_t(sizeof header);
    ::close(fd);
    const unsigned pageSize = header[16] << 8 | header[17];
    return read && std::memcmp(header, magic.data(), magic.size()) == 0 &&
           (pageSize == 1 || (pageSize >= 512 && (pageSize & (pageSize - 1)) == 0));
}

// A copy of a task collection, as each snapshot is: rotation removes nothing else.
// A name that cannot be looked at (a link that leads to itself) is no copy, and stops nothing.
bool isCollectionCopy(const fs::path& path) {
    std::error_code unreadable;
    if (!fs::is_regular_file(path, unreadable) || !hasDatabaseHeader(path))
        return false;
    try {
        Database copy(path.string(), Database::Access::Unchanging);
        return holdsTaskTable(copy);
    } catch (const Error&) {
        return false;
    }
}

} // namespace

fs::path backupFolder(const fs::path& file) {
    return fs::absolute(file).parent_path() / "backups";
}

std::string snapshotName(const fs::path& file, const Moment& moment) {
    const auto& [day, time] = moment;
    return file.stem().string() + "-" + std::to_string(static_cast<int>(day.year())) + "-" +
           twoDigits(static_cast<unsigned>(day.month())) + "-" +
           twoDigits(static_cast<unsigned>(day.day())) + "-" +
           twoDigits(static_cast<unsigned>(time.hours().count())) +
           twoDigits(static_cast<unsigned>(time.minutes().count())) +
           twoDigits(static_cast<unsigned>(time.seconds().count())) + std::string(kSuffix);
}

std::optional<Moment> snapshotMoment(const fs::path& file, std::string_view name) {
    const std::string prefix = file.stem().string() + "-";
    // YYYY-MM-DD-HHMMSS
    constexpr std::size_t stampLength = 17;
    if (name.size() != prefix.size() + stampLength + kSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view stamp = name.substr(prefix.size(), stampLength);
    if (stamp[4] != '-' || stamp[7] != '-' || stamp[10] != '-')
        return std::nullopt;
    int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(stamp.substr(0, 4), year) || !readNumber(stamp.substr(5, 2), month) ||
        !readNumber(stamp.substr(8, 2), dayOfMonth) || !readNumber(stamp.substr(11, 2), hour) ||
        !readNumber(stamp.substr(13, 2), minute) || !readNumber(stamp.substr(15, 2), second))
        return std::nullopt;
    const year_month_day day{std::chrono::year(year), std::chrono::month(unsigned(month)),
                             std::chrono::day(unsigned(dayOfMonth))};
    if (!day.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return Moment{day, hh_mm_ss<seconds>(hours(hour) + minutes(minute) + seconds(second))};
}

std::vector<std::string> snapshotsIn(const fs::path& file, const fs::path& folder) {
    const temporary::Descriptor opened(temporary::openFolder(folder.string()));
    if (!opened.valid())
        throw Error(folder.string() + ": " + systemText(errno));
    std::vector<std::string> names;
    for (const std::string& name : temporary::namesIn(opened.get()))
        if (snapshotMoment(file, name) && isCollectionCopy(folder / name))
            names.push_back(name);
    return names;
}

// The snapshot just written is the newest whatever its name says, so that a clock set back can
// never make it the first to go; the others rank by the moment in their names.
std::vector<std::string> namesToRemove(const fs::path& file, const std::vector<std::string>& names,
                                       std::string_view justWritten) {
    struct Snapshot {
        std::string name;
        bool justWritten;
        sys_days day;
        seconds time;
    };
    std::vector<Snapshot> snapshots;
    for (const std::string& name : names)
        if (const auto moment = snapshotMoment(file, name))
            snapshots.push_back(
                {name, name == justWritten, sys_days(moment->day), moment->time.to_duration()});
    std::sort(snapshots.begin(), snapshots.end(), [](const Snapshot& a, const Snapshot& b) {
        return std::tie(a.justWritten, a.day, a.time) > std::tie(b.justWritten, b.day, b.time);
    });
    std::set<sys_days> days, weeks;
    std::vector<std::string> removed;
    for (const Snapshot& snapshot : snapshots) {
        const sys_days monday = snapshot.day - (weekday(snapshot.day) - Monday);
        bool keep = false;
        if (!days.count(snapshot.day) && days.size() < keptDays) {
            days.insert(snapshot.day);
            keep = true;
        }
        if (!weeks.count(monday) && weeks.size() < keptWeeks) {
            weeks.insert(monday);
            keep = true;
        }
        if (!keep)
            removed.push_back(snapshot.name);
    }
    return removed;
}

Moment localNow() {
    const std::time_t moment = std::time(nullptr);
    std::tm local{};
    localtime_r(&moment, &local);
    return {
        year_month_day{year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)),
                       day(unsigned(local.tm_mday))},
        hh_mm_ss<seconds>(hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec))};
}

namespace {

Moment secondLater(const Moment& moment) {
    const sys_seconds next = sys_days(moment.day) + moment.time.to_duration() + seconds(1);
    const sys_days day = floor<days>(next);
    return {year_month_day(day), hh_mm_ss<seconds>(next - day)};
}

} // namespace

fs::path freeSnapshotPath(const fs::path& file, const fs::path& folder, Moment moment) {
    fs::path target = folder / snapshotName(file, moment);
    while (fs::exists(fs::symlink_status(target))) {
        moment = secondLater(moment);
        target = folder / snapshotName(file, moment);
    }
    return target;
}

Uncertainty takeSnapshot(const fs::path& file, const fs::path& target, const Progress& progress,
                         long long bytesPerLock) {
    const auto failure = [&target](const std::string& reason) {
        return Error(target.string() + ": " + reason);
    };
    PendingFile pending(target.string(), PendingFile::Kind::Collection, {failure, failure},
                        static_cast<mode_t>(sourceMode(file)));
    copyDatabase(file, pending.path(), progress, bytesPerLock);
    {
        Database copy(pending.path(), Database::Access::ReadOnly);
        // A damaged copy says so every time; a finding that a second check does not repeat came
        // from the check itself (one that ran out of memory reports a bare heading).
        std::string findings = integrityFindings(copy);
        if (!findings.empty())
            findings = integrityFindings(copy);
        if (!findings.empty())
            throw DamagedCopy(findings);
        // An empty or foreign file is sound too, but its copy would only push good ones out.
        if (!holdsTaskTable(copy))
            throw NotACollection(fillIn(texts::noSuchTable, {task::kTable}));
    }
    return pending.publish();
}

fs::path restoreSnapshot(const fs::path& file, const fs::path& snapshot,
                         const Progress& keepingPresent, const Progress& copying) {
    Database source(snapshot.string(), Database::Access::Unchanging);
    if (!holdsTaskTable(source))
        throw NotACollection(fillIn(texts::noSuchTable, {task::kTable}));
    const fs::path folder = backupFolder(file);
    fs::create_directories(folder);
    const fs::path present = freeSnapshotPath(file, folder, localNow());
    takeSnapshot(file, present, keepingPresent);
    Database target(file.string(), Database::Access::ReadWrite);
    copyPages(source, target, copying);
    return present;
}

} // namespace kordemon::backup
