#pragma once

#include "store/TextFold.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which tasks a list or a sheet takes: the options that every choosing command shares, and the
// order and the draw of the tasks. Nothing here touches the collection: the engine sorts the
// tasks out (Collection), and only their IDs come here.
namespace kordemon::sheets {

// One task as a listing shows it.
struct TaskSummary {
    int id = 0;
    int level = 0;
    int code = 0;
    std::string text; // the wording, UTF-8
};

// A subject-and-grade code in the teacher's words.
struct SubjectGradeWords {
    std::string_view subject;
    std::int64_t grade = 0;
};

// The words of a code of the code table; a code outside it has none.
std::optional<SubjectGradeWords> subjectGradeWords(std::int64_t code);

// "геометрия, 8 класс" for a code of the table, the number itself for any other.
std::string subjectAndGradeText(std::int64_t code);

// Leaves out the tasks used on a sheet on the day or later: with the class when its key
// (usage::classKey) is given, with any class otherwise.
struct NotUsedSince {
    std::string day;      // local, "YYYY-MM-DD"
    std::string classKey; // empty: any class
};

struct Choice {
    int lowestLevel = 0;
    int highestLevel = -1;  // below lowestLevel: any level
    std::vector<int> codes; // empty: any code
    std::vector<int> ids;   // empty: any task; otherwise also the order of the sheet
    std::string foldedText; // empty: any wording
    std::string search;     // a search query; empty: no search
    // The tasks the search found, best first: the command fills it from the index.
    std::vector<int> found;
    std::optional<bool> withPicture;          // none: with or without
    std::string tag;                          // as typed; empty: any task, tagged or not
    std::optional<NotUsedSince> notUsedSince; // none: used or not
    std::optional<int> random;
    std::optional<std::uint64_t> seed;
};

using kordemon::foldCase;

// The tasks the engine chose (their IDs, ascending) in the choice's order: that of --id when
// given, else best search hit first, else as they are. Only search hits stay when there was a
// search; an ID given twice is taken once.
std::vector<int> inChoiceOrder(std::vector<int> chosen, const Choice& choice);

// The IDs of --id that are not among those present, in the order given, as one text "3, 9".
std::string missingIds(const std::vector<int>& present, const Choice& choice);

// The --seed given, or a fresh one from the system's randomness.
std::uint64_t seedFor(const Choice& choice);

// The tasks of each variant, as IDs in sheet order, and whether some task had to go into more
// than one variant because the choice holds too few.
struct Variants {
    std::vector<std::vector<int>> ids;
    bool overlapping = false;
};

// One variant takes all matching tasks in their order, or --random N of them in a random order.
// Several variants are dealt from one shuffled pool, each --random N tasks (or an equal share of
// the pool without --random), so no task is in two variants while the pool lasts; beyond that
// the pool is dealt again from its start, which spreads the repeats evenly.
Variants dealVariants(std::vector<int> matching, const Choice& choice, int variantCount,
                      std::uint64_t seed);

} // namespace kordemon::sheets
