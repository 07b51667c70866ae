#include "store/SearchNotes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace kordemon::search {

namespace fs = std::filesystem;

namespace {

// A note must never hold up the window's save for long: a busy index only costs a full compare.
constexpr int kNoteBusyTimeoutMs = 200;

std::string cacheFolder() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    if (cacheHome != nullptr && cacheHome[0] == '/')
        return std::string(cacheHome) + "/kordemon/search";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.cache/kordemon/search";
}

bool execAll(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool writeNote(sqlite3* index, std::uint32_t counter, const FileHeader& after,
               const std::vector<std::int64_t>& changedTasks) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(index, "INSERT INTO notes (counter, header, task) VALUES (?, ?, ?)", -1,
                           &raw, nullptr) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert(raw, sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, counter);
    sqlite3_bind_blob(raw, 2, after.data(), int(after.size()), SQLITE_STATIC);
    // A write that changed no task still counts as one commit: it is noted without a task.
    for (std::size_t i = 0; i < std::max<std::size_t>(changedTasks.size(), 1); ++i) {
        if (changedTasks.empty())
            sqlite3_bind_null(raw, 3);
        else
            sqlite3_bind_int64(raw, 3, changedTasks[i]);
        if (sqlite3_step(raw) != SQLITE_DONE)
            return false;
        sqlite3_reset(raw);
    }
    return true;
}

} // namespace

std::uint64_t fingerprintOf(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string indexFileFor(const std::string& collectionPath) {
    std::error_code error;
    fs::path full = fs::weakly_canonical(fs::absolute(collectionPath, error), error);
    if (error)
        full = collectionPath;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.db",
                  static_cast<unsigned long long>(fingerprintOf(full.string())));
    return cacheFolder() + "/" + name;
}

std::optional<FileHeader> fileHeaderOf(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return std::nullopt;
    FileHeader header{};
    if (file->pMethods->xRead(file, header.data(), int(header.size()), 0) != SQLITE_OK)
        return std::nullopt;
    return header;
}

bool countsCommits(const FileHeader& header) {
    return header[18] == 1 && header[19] == 1;
}

std::uint32_t changeCounterOf(const FileHeader& header) {
    return std::uint32_t(header[24]) << 24 | std::uint32_t(header[25]) << 16 |
           std::uint32_t(header[26]) << 8 | std::uint32_t(header[27]);
}

WriteNote::WriteNote(sqlite3* db)
    : m_db(db) {
    if (const auto header = fileHeaderOf(db); header && countsCommits(*header))
        m_counter = changeCounterOf(*header);
}

void WriteNote::committed(const std::vector<std::int64_t>& changedTasks) const noexcept {
    try {
        const char* path = sqlite3_db_filename(m_db, "main");
        if (!m_counter || path == nullptr || path[0] == '\0')
            return;
        const std::string indexFile = indexFileFor(path);
        if (::access(indexFile.c_str(), F_OK) != 0)
            return; // no index yet: its first catch-up reads every task anyway
        // Read now, without the lock: should another program commit first, this header is of
        // its commit, and the missing step leads the catch-up to compare every task. A commit that
        // wrote nothing leaves the counter; one that is not the next leaves a gap.
        const auto after = fileHeaderOf(m_db);
        if (!after || changeCounterOf(*after) != *m_counter + 1)
            return;
        sqlite3* index = nullptr;
        if (sqlite3_open_v2(indexFile.c_str(), &index, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(index, kNoteBusyTimeoutMs);
            if (execAll(index, "BEGIN IMMEDIATE")) {
                const bool written = writeNote(index, *m_counter, *after, changedTasks);
                execAll(index, written ? "COMMIT" : "ROLLBACK");
            }
        }
        sqlite3_close_v2(index);
    } catch (...) {
        // Out of memory for a path: the note is only an aid.
    }
}

} // namespace kordemon::search
