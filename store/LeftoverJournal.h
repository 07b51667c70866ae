#pragma once

#include <string>
#include <vector>

namespace kordemon {

// The journals beside a collection that the engine would take as left over by a program that
// stopped mid-write, by their file names: a rollback journal it would play back into the file
// at the next open, or a write-ahead log it would read as part of the file. A journal that a
// running program is writing, or one the engine would ignore, is not named. A journal left by
// another file that has since been replaced would be played into this one all the same.
std::vector<std::string> leftoverJournals(const std::string& file);

} // namespace kordemon
