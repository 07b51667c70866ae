// kvexdb export: the chosen tasks as a new collection, to hand over to a colleague.

#include "ChoiceOptions.h"
#include "Collection.h"
#include "Command.h"
#include "CommandLine.h"
#include "Merge.h"
#include "MergeTexts.h"
#include "Messages.h"

#include <iostream>
#include <string>

namespace kordemon::kvexdb {

namespace {

void warn(const std::string& text) {
    sayOnStderr({text});
}

// The tasks the choice names, in its order: --random N of them when it says so.
std::vector<int> chosenTasks(const std::string& file, Choice choice) {
    Collection collection(file);
    if (!choice.search.empty())
        for (const search::Hit& hit : collection.search(choice.search, std::nullopt))
            choice.found.push_back(int(hit.id));
    std::vector<int> matching = matchingTasks(collection, choice, warn);
    if (matching.empty())
        throw Failure(std::string(texts::noTaskChosen));
    return dealVariants(std::move(matching), choice, 1, seedFor(choice)).ids.front();
}

} // namespace

int runExport(const CommandLine& line) {
    const std::string file(line.operands[0]);
    const std::string newFile(line.operands[1]);
    const std::vector<int> ids = chosenTasks(file, choiceOf(line));
    const Uncertainty uncertain = exportTasks(file, ids, newFile);
    afterCommit(texts::collectionWrittenSummaryLost, [&] {
        warnIfUncertain(newFile, uncertain);
        std::cout << texts::fill(texts::exported, {std::to_string(ids.size()), newFile}) << '\n';
    });
    return exitDone;
}

} // namespace kordemon::kvexdb
