#pragma once

#include "store/NamedFile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Bringing tasks in from another file, and handing chosen tasks over to a colleague in a new
// collection: what kvexdb's merge and export and the second window share.
namespace kordemon::sheets {

struct MergeSummary {
    std::size_t added = 0;      // renumbered ones included
    std::size_t renumbered = 0; // added under a new ID, their own being taken
    std::size_t duplicates = 0; // skipped: the same wording and picture are in the collection
};

// Told after each task of the source: how many are done of how many there are.
using MergeProgress = std::function<void(std::size_t done, std::size_t total)>;

// Adds the tasks of the source, another collection or the old program's Paradox table (with its
// .MB file beside it), told apart by their content, to the collection: each under its own ID
// where that is free, under a new one where it is taken, with its answer, solution and tags. A
// task whose wording (as UTF-8) and picture are byte for byte those of a task in the collection,
// or of one added before it, is skipped; of its side data, that task gets what it lacks (an
// answer or a solution where it has none, the tags it does not have). The source is only read;
// the collection changes in one write transaction, or not at all. Throws Failure with the
// teacher's message.
MergeSummary mergeInto(const std::string& collection, const std::string& source,
                       const MergeProgress& progress = {});

// Writes the tasks with these IDs, in this order and under their IDs, all fields byte for byte
// and with their answers, solutions and tags, as a new collection at newFile, published whole and
// never over an existing file. A repeated ID is written once. Throws Failure with the teacher's
// message; returns what is not certain about the new file once it is in place.
Uncertainty exportTasks(const std::string& collection, const std::vector<int>& ids,
                        const std::string& newFile);

} // namespace kordemon::sheets
