// kvexdb merge: adds the tasks of another collection, or of the old program's table, to the
// collection, skipping those it has already.

#include "sheets/Merge.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/MergeTexts.h"
#include "tools/Messages.h"
#include "tools/ProgressLine.h"

#include <iostream>
#include <string>

namespace kordemon::kvexdb {

int runMerge(const CommandLine& line) {
    ProgressLine progressLine;
    const MergeSummary summary =
        mergeInto(std::string(line.operands[0]), std::string(line.operands[1]),
                  [&progressLine](std::size_t done, std::size_t total) {
                      progressLine.showCount(texts::mergeProgress, done, total);
                  });
    afterCommit(texts::mergedSummaryLost, [&] {
        std::cout << texts::fill(texts::merged,
                                 {std::to_string(summary.added), std::to_string(summary.renumbered),
                                  std::to_string(summary.duplicates)})
                  << '\n';
    });
    return exitDone;
}

} // namespace kordemon::kvexdb
