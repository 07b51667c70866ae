#pragma once

#include "store/SearchNotes.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// Full-text search over the wording of a collection's tasks. The index lives in a cache file of
// its own, never in the collection: every tool writes the collection as before, and the index
// catches up with what they wrote before each search.
namespace kordemon {
class Database;
}

namespace kordemon::search {

// A query the teacher typed that says nothing searchable; its message is in Russian.
class QueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The FTS5 expression for a query: words (each in any form, all of them), "a phrase" (its words
// side by side), prefix*, -word (none of these), and OR between two of them. Every term is
// quoted, so nothing the teacher types is read as FTS5 syntax. `hasTerms` says whether a piece
// of text gives any word to search for.
std::string matchExpression(std::string_view query,
                            const std::function<bool(std::string_view, bool prefix)>& hasTerms);

struct Hit {
    std::int64_t id;
    std::string snippet; // the wording near the hits, each hit between the marks
};

inline constexpr std::size_t everyHit = std::numeric_limits<std::int64_t>::max();

struct Marks {
    std::string before;
    std::string after;
};

// How a catch-up brought the index up to the collection.
enum class CatchUp {
    Unchanged,         // the file had not changed since the last one
    FromNotes,         // only our writers had written: the tasks their notes name were read
    ComparedEveryTask, // someone else wrote, or a note was missing
};

class Index {
public:
    // Opens the index in `indexFile`, or makes it; an index file that cannot be used is made
    // anew, and where no file can be written the index is kept in memory.
    explicit Index(const std::string& indexFile);
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // Brings the index up to the collection's tasks as they are now: at once when the file is
    // unchanged since the last catch-up, by the notes of our writers when only they wrote
    // (SearchNotes.h), else by comparing each task's wording with the index.
    CatchUp catchUp(Database& collection);

    // The tasks whose wording matches, best first (SearchRank.h), at most `limit` of them
    // (everyHit: all).
    // Each hit's snippet marks its words with `marks`; without marks no snippet is made.
    std::vector<Hit> search(std::string_view query, const std::optional<Marks>& marks,
                            std::size_t limit);
    // Every task whose wording matches, best first, the first `marked` of them with snippets: what
    // a list that shows the best hits' words at once needs, in less time than two searches.
    std::vector<Hit> searchMarkingBest(std::string_view query, const Marks& marks,
                                       std::size_t marked);

    // Whether the index lives in memory only, for want of a writable cache file.
    bool inMemory() const { return m_inMemory; }

    struct Connection;

private:
    void open();
    // Runs the step on the index; an index found damaged on the way is made anew, once.
    template <typename Step> auto repairing(Step step);

    std::string m_file;
    std::unique_ptr<Connection> m_connection;
    bool m_inMemory = false;
};

} // namespace kordemon::search
