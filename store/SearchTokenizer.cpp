/*
 * Turns text into search terms by wrapping FTS5's built-in unicode61 tokenizer. FTS5 calls
 * tokenize, which runs unicode61 with onWord as its callback; onWord sorts out formula commands,
 * splits off superscript digits and roots, and passes the pieces to emitWord. There the written
 * form and the stem are made, and one or both go on to FTS5's own callback. A Pass carries the
 * flags, that callback and the word buffers along this path. registerTokenizer must have run on a
 * connection before termsOf can find the tokenizer there.
 */
#include "store/SearchTokenizer.h"

#include "store/Error.h"
#include "store/Texts.h"

#include <libstemmer.h>
#include <sqlite3.h>

#include <array>
#include <memory>
#include <string>

namespace kordemon::search {

namespace {

// Marks a stem: a byte that unicode61 never leaves in a word.
constexpr char stemMark = '\x01';

struct StemmerCloser {
    void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};
using Stemmer = std::unique_ptr<sb_stemmer, StemmerCloser>;

// One instance as FTS5 holds it, handed out by create and freed by destroy. A libstemmer stemmer
// keeps its last result inside itself, so each instance owns its own pair.
struct Tokenizer {
    fts5_tokenizer words{};           // unicode61's functions
    Fts5Tokenizer* wordsOf = nullptr; // its instance
    Stemmer russian{sb_stemmer_new("russian", "UTF_8")};
    Stemmer english{sb_stemmer_new("english", "UTF_8")};

    // createTokenizer can give up before unicode61's instance exists. wordsOf is null then and
    // xDelete may not be set, so it must not be called.
    ~Tokenizer() {
        if (wordsOf != nullptr)
            words.xDelete(wordsOf);
    }
};

// One call of xTokenize: where the words unicode61 finds go on to, and the forms of the word at
// hand, kept from word to word so that a long text takes no allocation per word.
struct Pass {
    Tokenizer* tokenizer;
    int flags;
    void* context;
    // A result other than SQLITE_OK has to end the pass and go back to FTS5 unchanged.
    int (*emit)(void*, int, const char*, int, int, int);
    std::string_view text; // the whole text, to see what stands before a word
    std::string written = {};
    std::string stem = {};
};

// Works on bytes, so the text's length is checked before each lookup. On a match, digit becomes
// the plain ASCII digit and length the bytes the sign takes up; otherwise both are left alone.
bool isSuperscriptDigit(std::string_view text, std::size_t at, std::size_t& length, char& digit) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (at + 1 < text.size() && byte(0) == 0xC2 &&
        (byte(1) == 0xB2 || byte(1) == 0xB3 || byte(1) == 0xB9)) {
        digit = byte(1) == 0xB2 ? '2' : byte(1) == 0xB3 ? '3' : '1';
        length = 2;
        return true;
    }
    // ⁰ U+2070, ⁴-⁹ U+2074-2079
    if (at + 2 < text.size() && byte(0) == 0xE2 && byte(1) == 0x81 &&
        (byte(2) == 0xB0 || (byte(2) >= 0xB4 && byte(2) <= 0xB9))) {
        // The signs for 4 to 9 follow one another: ⁷ ends in byte B7, and '4' + (B7 - B4) gives
        // '7'.
        digit = byte(2) == 0xB0 ? '0' : char('4' + (byte(2) - 0xB4));
        length = 3;
        return true;
    }
    return false;
}

bool isRoot(std::string_view text, std::size_t at) {
    return text.substr(at, 3) == "\xE2\x88\x9A";
}

// A word as written, ready for the index: ё read as е.
void makeWrittenForm(std::string_view word, std::string& form) {
    form.clear();
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word.substr(i, 2) == "\xD1\x91") { // ё
            form += "\xD0\xB5";                // е
            // Together with the loop's own step this passes both bytes of ё. D1 can only open a
            // UTF-8 character, so the pair never matches astride two letters.
            ++i;
        } else {
            form += word[i];
        }
    }
}

// D0 and D1 are the lead bytes of the Russian letters in UTF-8 and cannot occur as continuation
// bytes. One such letter is enough, so a word mixing Latin and Cyrillic goes to the Russian
// stemmer.
bool hasCyrillic(std::string_view word) {
    for (const char c : word)
        if (c == '\xD0' || c == '\xD1')
            return true;
    return false;
}

// Capitals need no test, as unicode61 has folded the case already. A word with a digit, such as
// x1, fails and is left unstemmed.
bool isLatinWord(std::string_view word) {
    for (const char c : word)
        if (c < 'a' || c > 'z')
            return false;
    return !word.empty();
}

void makeStem(Tokenizer& tokenizer, const std::string& written, std::string& stem) {
    sb_stemmer* stemmer = hasCyrillic(written)   ? tokenizer.russian.get()
                          : isLatinWord(written) ? tokenizer.english.get()
                                                 : nullptr;
    // The mark goes on even when no stemmer takes the word, as with 12: a plain query sends marked
    // terms alone, so an unmarked number would not be found.
    stem.assign(1, stemMark);
    if (stemmer == nullptr) {
        stem += written;
        return;
    }
    // The result lies in the stemmer's own memory and the next call overwrites it, so it is copied
    // out at once. Null means that memory ran out.
    const sb_symbol* stemmed = sb_stemmer_stem(
        stemmer, reinterpret_cast<const sb_symbol*>(written.data()), int(written.size()));
    if (stemmed == nullptr)
        throw std::bad_alloc();
    stem.append(reinterpret_cast<const char*>(stemmed), std::size_t(sb_stemmer_length(stemmer)));
}

// A word of the text, once more in the index's terms: in a document both forms at one place,
// in a query the stem, in a prefix query the written form. A snippet only needs where each word
// stands, which stemming would not change.
int emitWord(Pass& pass, std::string_view word, int start, int end) {
    std::string& written = pass.written;
    makeWrittenForm(word, written);
    // This test must come before the one for a query, since a prefix query sets both bits and
    // would otherwise be given the stem.
    if (pass.flags & (FTS5_TOKENIZE_PREFIX | FTS5_TOKENIZE_AUX))
        return pass.emit(pass.context, 0, written.data(), int(written.size()), start, end);
    std::string& stem = pass.stem;
    makeStem(*pass.tokenizer, written, stem);
    if (pass.flags & FTS5_TOKENIZE_QUERY)
        return pass.emit(pass.context, 0, stem.data(), int(stem.size()), start, end);
    const int rc = pass.emit(pass.context, 0, written.data(), int(written.size()), start, end);
    if (rc != SQLITE_OK)
        return rc;
    // The colocated flag puts the stem at the written form's position, so the pair counts as one
    // word and phrases keep their distances.
    return pass.emit(pass.context, FTS5_TOKEN_COLOCATED, stem.data(), int(stem.size()), start, end);
}

// A formula's commands as the words a teacher searches for; the rest of its markup (\left,
// \begin, \cdot…) is no word of the task at all.
struct CommandWord {
    std::string_view command;
    std::string_view word;
};

// Commands are compared whole, so phi does not catch varphi and the order is free. The words must
// be in lower case, because they skip unicode61's folding and the stemmers expect it.
constexpr std::array commandWords{
    CommandWord{"sqrt", "корень"},
    CommandWord{"frac", "дробь"},
    CommandWord{"dfrac", "дробь"},
    CommandWord{"angle", "угол"},
    CommandWord{"triangle", "треугольник"},
    CommandWord{"vec", "вектор"},
    CommandWord{"overrightarrow", "вектор"},
    CommandWord{"perp", "перпендикулярно"},
    CommandWord{"parallel", "параллельно"},
    CommandWord{"circ", "градус"},
    CommandWord{"degree", "градус"},
    CommandWord{"infty", "бесконечность"},
    CommandWord{"pi", "пи"},
    CommandWord{"alpha", "альфа"},
    CommandWord{"beta", "бета"},
    CommandWord{"gamma", "гамма"},
    CommandWord{"varphi", "фи"},
    CommandWord{"phi", "фи"},
    CommandWord{"sin", "sin"},
    CommandWord{"cos", "cos"},
    CommandWord{"tg", "tg"},
    CommandWord{"ctg", "ctg"},
    CommandWord{"tan", "tg"},
    CommandWord{"cot", "ctg"},
    CommandWord{"log", "log"},
    CommandWord{"lg", "lg"},
    CommandWord{"ln", "ln"},
};

// A word right after a backslash is a formula's command.
bool isCommand(const Pass& pass, int start) {
    return start > 0 && std::size_t(start) <= pass.text.size() && pass.text[start - 1] == '\\';
}

// An unknown command reports SQLITE_OK without emitting, so the pass goes on and the command takes
// up no position. From \frac{1}{2} the words дробь, 1 and 2 go on.
int emitCommand(Pass& pass, std::string_view command, int start, int end) {
    for (const CommandWord& known : commandWords)
        if (known.command == command)
            return emitWord(pass, known.word, start, end);
    return SQLITE_OK;
}

// unicode61 keeps x² and √2 as one word each: they go on as x 2 and √ 2.
int onWord(void* context, int, const char* token, int length, int start, int end) {
    Pass& pass = *static_cast<Pass*>(context);
    try {
        const std::string_view text(token, std::size_t(length));
        if (isCommand(pass, start))
            return emitCommand(pass, text, start, end);
        // from marks the start of the piece not yet sent. For x²y, at stops at 1: x goes out, then
        // 2, both indices move to 3, and y follows after the loop. The pieces share the offsets of
        // the whole word, since unicode61 gives no finer ones.
        std::size_t from = 0;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t signLength = 0;
            char digit = 0;
            const bool superscript = isSuperscriptDigit(text, at, signLength, digit);
            const bool root = !superscript && isRoot(text, at);
            if (!superscript && !root) {
                ++at;
                continue;
            }
            // Nothing stands before a sign that opens the word or follows another sign, and an
            // empty word must not go out.
            if (at > from)
                if (const int rc = emitWord(pass, text.substr(from, at - from), start, end))
                    return rc;
            const char digitText[] = {digit, '\0'};
            const std::string_view sign =
                root ? std::string_view("\xE2\x88\x9A") : std::string_view(digitText, 1);
            if (const int rc = emitWord(pass, sign, start, end))
                return rc;
            at += root ? 3 : signLength;
            from = at;
        }
        if (from < text.size())
            return emitWord(pass, text.substr(from), start, end);
        return SQLITE_OK;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
}

int createTokenizer(void* api, Fts5Tokenizer** made) {
    auto tokenizer = std::make_unique<Tokenizer>();
    void* wordsData = nullptr;
    auto* fts = static_cast<fts5_api*>(api);
    int rc = fts->xFindTokenizer(fts, "unicode61", &wordsData, &tokenizer->words);
    // √ is a symbol, which unicode61 would take for a separator and drop before onWord saw it. The
    // 4 passed to xCreate counts these strings, not the pairs.
    const char* options[] = {"remove_diacritics", "2", "tokenchars", "\xE2\x88\x9A"};
    if (rc == SQLITE_OK)
        rc = tokenizer->words.xCreate(wordsData, options, 4, &tokenizer->wordsOf);
    if (rc != SQLITE_OK)
        return rc;
    // The stemmers are made with the Tokenizer but looked at here. Until release, a return frees
    // all that was made so far; afterwards destroy has to do it.
    if (!tokenizer->russian || !tokenizer->english)
        return SQLITE_NOMEM;
    *made = reinterpret_cast<Fts5Tokenizer*>(tokenizer.release());
    return SQLITE_OK;
}

// Called by the engine, which knows nothing of exceptions.
int create(void* api, const char**, int, Fts5Tokenizer** made) {
    try {
        return createTokenizer(api, made);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
}

void destroy(Fts5Tokenizer* made) {
    delete reinterpret_cast<Tokenizer*>(made);
}

int tokenize(Fts5Tokenizer* made, void* context, int flags, const char* text, int length,
             int (*emit)(void*, int, const char*, int, int, int)) {
    auto* tokenizer = reinterpret_cast<Tokenizer*>(made);
    // Lives for this one call and views the text without copying it. unicode61 hands its address
    // back to onWord as the context.
    Pass pass{tokenizer, flags, context, emit, std::string_view(text, std::size_t(length))};
    return tokenizer->words.xTokenize(tokenizer->wordsOf, &pass, flags, text, length, onWord);
}

} // namespace

fts5_api* ftsApiOf(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    // The SQL function fts5 writes the API's address through the bound pointer, provided the type
    // name matches. Without FTS5 the prepare fails, api stays null, and finalizing a null
    // statement does nothing.
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (api == nullptr)
        throw Error(texts::searchWithoutFts5);
    return api;
}

void registerTokenizer(sqlite3* db) {
    fts5_api* api = ftsApiOf(db);
    fts5_tokenizer functions{create, destroy, tokenize};
    // The second api is the context that create gets back and uses to look up unicode61. It
    // belongs to the connection, so no destructor is given for it.
    if (api->xCreateTokenizer(api, tokenizerName, api, &functions, nullptr) != SQLITE_OK)
        throw Error(sqlite3_errmsg(db));
}

std::vector<std::string> termsOf(sqlite3* db, std::string_view text, TokenUse use) {
    fts5_api* api = ftsApiOf(db);
    void* data = nullptr;
    fts5_tokenizer functions{};
    if (api->xFindTokenizer(api, tokenizerName, &data, &functions) != SQLITE_OK)
        throw Error(texts::searchTokenizerMissing);
    Fts5Tokenizer* made = nullptr;
    if (functions.xCreate(data, nullptr, 0, &made) != SQLITE_OK)
        throw std::bad_alloc();
    std::vector<std::string> terms;
    // Prefix sets the query bit too, the same pair of flags FTS5 passes for a prefix query.
    const int flags = use == TokenUse::Document ? FTS5_TOKENIZE_DOCUMENT
                      : use == TokenUse::Query  ? FTS5_TOKENIZE_QUERY
                                                : FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX;
    const int rc =
        functions.xTokenize(made, &terms, flags, text.data(), int(text.size()),
                            [](void* context, int, const char* token, int length, int, int) {
                                // An exception must not pass through the engine's C code, so it
                                // becomes a result code here and is thrown anew after the pass.
                                try {
                                    static_cast<std::vector<std::string>*>(context)->emplace_back(
                                        token, std::size_t(length));
                                    return SQLITE_OK;
                                } catch (const std::bad_alloc&) {
                                    return SQLITE_NOMEM;
                                }
                            });
    // Comes before the result is looked at, so that a failed pass frees the instance as well.
    functions.xDelete(made);
    if (rc != SQLITE_OK)
        throw std::bad_alloc();
    return terms;
}

} // namespace kordemon::search
