#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct fts5_api;

// The words of the task index. Each word of a wording is indexed twice at one place: as written
// (case folded, ё read as е), which a prefix query matches, and as its stem, which a plain query
// word matches in any of its forms. Stems carry a mark that no written word has, so a stem never
// matches a word that merely looks like it. Superscript digits and √ are words of their own, so
// that x² reads as x^2 and √2 as √ 2.
namespace kordemon::search {

inline constexpr const char* tokenizerName = "kordemon";

// The connection's FTS5; throws Error when the engine has none.
fts5_api* ftsApiOf(sqlite3* db);

// Makes the tokenizer known to the connection for its FTS5 tables; throws Error when the engine
// has no FTS5.
void registerTokenizer(sqlite3* db);

enum class TokenUse { Document, Query, Prefix };

// The terms the tokenizer gives for the text, in order, as the index or a query sees them. The
// tokenizer must be registered with the connection.
std::vector<std::string> termsOf(sqlite3* db, std::string_view text, TokenUse use);

} // namespace kordemon::search
