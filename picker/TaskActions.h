#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the second window changes in the collection, each in one write transaction of its own
// that waits for another program's write no longer than the busy timeout.
namespace kordemon::picker {

// Moves the tasks into the trash; returns the trash entries that now hold them.
std::vector<std::int64_t> moveToTrash(const std::string& collection, const std::vector<int>& ids);

// Puts the trash entries back as tasks; returns their IDs. Raises Error when an entry is gone.
std::vector<int> restoreFromTrash(const std::string& collection,
                                  const std::vector<std::int64_t>& entries);

} // namespace kordemon::picker
