#include "store/SearchRank.h"

#include "store/Error.h"
#include "store/SearchTokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace kordemon::search {

namespace {

// BM25's term frequency saturation, as FTS5's own bm25() has it.
constexpr double k1 = 1.2;

// Each query phrase's inverse document frequency, once per query.
struct Weights {
    std::vector<double> idf;
    std::vector<int> frequency; // per hit, reused
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

Weights* weightsOf(const Fts5ExtensionApi* fts, Fts5Context* context) {
    if (auto* known = static_cast<Weights*>(fts->xGetAuxdata(context, 0)))
        return known;
    auto weights = std::make_unique<Weights>();
    sqlite3_int64 rows = 0;
    if (fts->xRowCount(context, &rows) != SQLITE_OK)
        return nullptr;
    const int phrases = fts->xPhraseCount(context);
    // One phrase weighs every hit alike: its count over all rows would change no order.
    if (phrases == 1)
        weights->idf.push_back(1);
    for (int phrase = 0; phrases > 1 && phrase < phrases; ++phrase) {
        sqlite3_int64 holding = 0;
        if (fts->xQueryPhrase(context, phrase, &holding, countRow) != SQLITE_OK)
            return nullptr;
        // As in FTS5's bm25(): a term in more than half the rows still weighs a little.
        const double idf =
            std::log((double(rows) - double(holding) + 0.5) / (double(holding) + 0.5));
        weights->idf.push_back(std::max(idf, 1e-6));
    }
    weights->frequency.resize(std::size_t(phrases));
    Weights* kept = weights.get();
    if (fts->xSetAuxdata(context, weights.release(),
                         [](void* data) { delete static_cast<Weights*>(data); }) != SQLITE_OK)
        return nullptr;
    return kept;
}

void rank(const Fts5ExtensionApi* fts, Fts5Context* context, sqlite3_context* result, int,
          sqlite3_value**) {
    try {
        Weights* weights = weightsOf(fts, context);
        if (weights == nullptr) {
            sqlite3_result_error_code(result, SQLITE_ERROR);
            return;
        }
        // Each phrase's places in this row, walked phrase by phrase: xInst would first merge the
        // places of all phrases into one sorted list, which no count needs.
        for (std::size_t phrase = 0; phrase < weights->frequency.size(); ++phrase) {
            Fts5PhraseIter places;
            int column = 0;
            int offset = 0;
            int count = 0;
            if (fts->xPhraseFirst(context, int(phrase), &places, &column, &offset) != SQLITE_OK) {
                sqlite3_result_error_code(result, SQLITE_ERROR);
                return;
            }
            for (; column >= 0; fts->xPhraseNext(context, &places, &column, &offset))
                ++count;
            weights->frequency[phrase] = count;
        }
        double score = 0;
        for (std::size_t phrase = 0; phrase < weights->idf.size(); ++phrase) {
            const double tf = weights->frequency[phrase];
            score += weights->idf[phrase] * tf * (k1 + 1) / (tf + k1);
        }
        sqlite3_result_double(result, -score);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(result);
    }
}

} // namespace

void registerRankFunction(sqlite3* db) {
    fts5_api* api = ftsApiOf(db);
    if (api->xCreateFunction(api, rankFunctionName, nullptr, rank, nullptr) != SQLITE_OK)
        throw Error(sqlite3_errmsg(db));
}

} // namespace kordemon::search
