#pragma once

#include "store/NamedFile.h"
#include "tools/Command.h"

#include <exception>
#include <initializer_list>
#include <string_view>

// How kvexdb speaks when something has gone wrong: nothing here takes memory or throws, so that
// running out of memory can still be told.
namespace kordemon::kvexdb {

// Writes the pieces to stderr behind "kvexdb: ", and a line end.
void sayOnStderr(std::initializer_list<std::string_view> pieces) noexcept;

// The error's text for the teacher; "std::bad_alloc" names nothing a teacher would know.
std::string_view reasonOf(const std::exception& error) noexcept;

// What afterCommit says: a step's failure, and output lost, each behind `done`.
void warnAfterCommit(std::string_view done, const std::exception& error) noexcept;
void warnIfOutputLost(std::string_view done) noexcept;

// Runs a step after the work is committed, and writes out what it printed. Its failure cannot
// undo the work: it is told as a warning behind `done` (what is in place for certain), and the
// command still ends as done. A template, so that handing the step over takes no memory.
template <typename Step> void afterCommit(std::string_view done, Step&& step) noexcept {
    try {
        step();
    } catch (const std::exception& e) {
        warnAfterCommit(done, e);
    }
    warnIfOutputLost(done);
}

// Prints a warning for a file that is in place, when something about it is not certain.
void warnIfUncertain(const std::string& path, const Uncertainty& uncertainty) noexcept;

// Runs the command line through `run`, from the argument vector on: any error that gets past
// `run`, out of memory included, and output that could not be written end in a message and
// exitStopped.
int runCommandLine(int argc, char** argv, int (*run)(Arguments)) noexcept;

} // namespace kordemon::kvexdb
