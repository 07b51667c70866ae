/*
 * Brings chosen task IDs into the order of a sheet, deals them into variants, and puts subject
 * codes into words. inChoiceOrder settles the order first; dealVariants then keeps it for a single
 * variant without --random, and otherwise shuffles with the seed it is given. Nothing is kept
 * between calls, so the same IDs, options and seed deal the same variants.
 */
#include "sheets/Choice.h"

#include "commands/SubjectCodes.h"
#include "sheets/SheetsTexts.h"

#include <algorithm>
#include <random>
#include <unordered_set>

namespace kordemon::sheets {

namespace {

std::string_view subjectWord(Subject subject) {
    return subject == Subject::Geometry ? texts::geometry : texts::algebra;
}

int codeCount() {
    return static_cast<int>(subjectCodes.size());
}

// A draw below bound that is the same for a seed on every platform, unlike the standard
// distributions, whose algorithms the library chooses.
std::size_t drawBelow(std::mt19937_64& generator, std::size_t bound) {
    // Draws from limit up are thrown away, because keeping them would favour the low remainders.
    // For bound 10 the remainder of max() is 5, so limit ends in 610 and is a multiple of 10. The
    // bound must not be 0.
    const std::uint64_t limit = std::mt19937_64::max() - std::mt19937_64::max() % bound;
    std::uint64_t value = 0;
    do
        value = generator();
    while (value >= limit);
    return std::size_t(value % bound);
}

std::vector<int> shuffledIds(std::vector<int> ids, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    for (std::size_t i = ids.size(); i > 1; --i)
        std::swap(ids[i - 1], ids[drawBelow(generator, i)]);
    return ids;
}

} // namespace

std::optional<SubjectGradeWords> subjectGradeWords(std::int64_t code) {
    if (code < 1 || code > codeCount())
        return std::nullopt;
    // Codes count from 1, so code 1 is the table's row 0.
    const SubjectGrade& row = subjectCodes[static_cast<std::size_t>(code - 1)];
    return SubjectGradeWords{subjectWord(row.subject), row.grade};
}

std::string subjectAndGradeText(std::int64_t code) {
    const auto words = subjectGradeWords(code);
    if (!words)
        return std::to_string(code);
    return std::string(words->subject) + ", " + std::to_string(words->grade) +
           std::string(texts::gradeSuffix);
}

// The chosen IDs must be ascending for the binary search. With both --id and a search, --id gives
// the order and the search only filters: chosen 2, 5, 9 with ids 9, 5, 2, 9 and found 2, 9 gives
// 9, 2.
std::vector<int> inChoiceOrder(std::vector<int> chosen, const Choice& choice) {
    const std::vector<int>* order = !choice.ids.empty()      ? &choice.ids
                                    : !choice.search.empty() ? &choice.found
                                                             : nullptr;
    if (order == nullptr)
        return chosen;
    std::vector<int> found = choice.found;
    std::sort(found.begin(), found.end());
    const auto takes = [&](int id) {
        return std::binary_search(chosen.begin(), chosen.end(), id) &&
               (choice.search.empty() || std::binary_search(found.begin(), found.end(), id));
    };
    std::unordered_set<int> taken;
    std::vector<int> ordered;
    for (const int id : *order)
        if (takes(id) && taken.insert(id).second)
            ordered.push_back(id);
    return ordered;
}

std::string missingIds(const std::vector<int>& present, const Choice& choice) {
    // Starting from the present IDs lets one failed insert stand for both a present ID and one
    // already told.
    std::unordered_set<int> told(present.begin(), present.end());
    std::string missing;
    for (const int id : choice.ids)
        if (told.insert(id).second) // say each once
            missing += (missing.empty() ? "" : ", ") + std::to_string(id);
    return missing;
}

std::uint64_t seedFor(const Choice& choice) {
    if (choice.seed)
        return *choice.seed;
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
}

Variants dealVariants(std::vector<int> matching, const Choice& choice, int variantCount,
                      std::uint64_t seed) {
    Variants variants;
    // Taken before matching is moved away.
    const std::size_t poolSize = matching.size();
    if (variantCount == 1 && !choice.random) {
        variants.ids.push_back(std::move(matching));
        return variants;
    }
    const std::vector<int> pool = shuffledIds(std::move(matching), seed);
    // Ten tasks in three variants without --random give 3 each and leave one out; two tasks give 1
    // each, and the third variant repeats the first. Never more than the pool, so no variant
    // repeats a position of it. An empty pool gives 0, which also keeps the modulo below from
    // dividing by zero.
    const std::size_t perVariant =
        std::min(poolSize, choice.random ? std::size_t(*choice.random)
                                         : std::max<std::size_t>(1, poolSize / variantCount));
    for (int variant = 0; variant < variantCount; ++variant) {
        variants.ids.emplace_back();
        for (std::size_t i = 0; i < perVariant; ++i)
            variants.ids.back().push_back(pool[(variant * perVariant + i) % poolSize]);
    }
    // With --random 4, ten tasks and three variants, 12 exceeds 10: the last variant takes pool
    // positions 8, 9, 0 and 1.
    variants.overlapping = perVariant * std::size_t(variantCount) > poolSize;
    return variants;
}

} // namespace kordemon::sheets
