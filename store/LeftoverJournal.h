#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kordemon {

// The journals beside a collection that the engine would take as left over by a program that
// stopped mid-write, by their file names: a rollback journal it would play back into the file
// at the next open, or a write-ahead log it would read as part of the file. A journal that a
// running program is writing, or one the engine would ignore, is not named. A journal left by
// another file that has since been replaced would be played into this one all the same.
std::vector<std::string> leftoverJournals(const std::string& file);

// A leftover journal named as the cause of a read that failed (the engine cannot play it back
// where it may not write, and says only "attempt to write a readonly database"); nothing when
// there is none.
std::optional<std::string> leftoverJournalCause(const std::string& file);

} // namespace kordemon
