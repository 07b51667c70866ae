#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// What the search index needs from every program of ours that writes a collection. The index
// catches up with a write it has a note of by reading only the tasks the note names; a write
// without a note (another tool's, or one whose note was lost) makes it compare every task.
namespace kordemon::search {

// FNV-1a: the index's fingerprint of a wording, and the name of its file.
std::uint64_t fingerprintOf(std::string_view bytes);

// The cache file for a collection's index: under $XDG_CACHE_HOME/kordemon/search (or
// ~/.cache/...), named by the collection's full path.
std::string indexFileFor(const std::string& collectionPath);

// The first 100 bytes of an SQLite file: its change counter, page count and journal mode.
using FileHeader = std::array<unsigned char, 100>;

// The header as the connection's own descriptor reads it: opening and closing another descriptor
// on the file would drop the locks the connection holds on it.
std::optional<FileHeader> fileHeaderOf(sqlite3* db);

// Whether the file keeps a rollback journal: only then does every commit count up its header.
bool countsCommits(const FileHeader& header);
std::uint32_t changeCounterOf(const FileHeader& header);

// A note of one write transaction, for the index of the collection it writes. Made inside the
// transaction before it writes (the connection then holds the write lock, so the commit is the
// very next one), given the tasks whose row the transaction changed once it committed.
class WriteNote {
public:
    explicit WriteNote(sqlite3* db);
    // Never fails: a note that cannot be written only makes the next catch-up compare every task.
    void committed(const std::vector<std::int64_t>& changedTasks) const noexcept;

private:
    sqlite3* m_db;
    std::optional<std::uint32_t> m_counter;
};

} // namespace kordemon::search
