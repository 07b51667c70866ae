#pragma once

struct sqlite3;

// The order of search hits: BM25 with its length normalisation off (b = 0). A task ranks by how
// often it holds each query term, the rarer terms weighing more; its length is not looked up,
// which would cost one more read per hit and is of little worth among tasks of a few lines.
namespace kordemon::search {

inline constexpr const char* rankFunctionName = "kordemon_rank";

// Makes kordemon_rank(table) known to the connection's FTS5: smaller is better, as for ORDER BY.
void registerRankFunction(sqlite3* db);

} // namespace kordemon::search
