#pragma once

#include "sheets/SheetError.h"

#include <span>
#include <stdexcept>
#include <string_view>

// What every kvexdb subcommand shares: its arguments, its exit codes and the error that stops it.
namespace kordemon::kvexdb {

using Arguments = std::span<const std::string_view>;

inline constexpr int exitDone = 0;
inline constexpr int exitFault = 1;   // a check found a fault
inline constexpr int exitStopped = 2; // a usage error, or an error that stopped the work

// kvexdb's commands choose tasks and lay out sheets with the library the second window uses.
using namespace kordemon::sheets;

// Stops a subcommand: its message is printed behind "kvexdb: " and the command exits with 2.
using sheets::Failure;

// Thrown for wrong arguments: the command's usage line follows the message, and it exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine;

// Each subcommand lives in a file of its own and is listed, with its grammar, in the command
// table (Commands.cpp); it gets its command line already parsed by that grammar.
int runInit(const CommandLine& line);
int runConvert(const CommandLine& line);
int runList(const CommandLine& line);
int runSheet(const CommandLine& line);
int runImportParadox(const CommandLine& line);
int runTrash(const CommandLine& line);
int runRestore(const CommandLine& line);
int runBackup(const CommandLine& line);
int runCheck(const CommandLine& line);
int runMerge(const CommandLine& line);
int runExport(const CommandLine& line);
int runAnswer(const CommandLine& line);

// The whole command line after "kvexdb": the command's name first.
int runKvexdb(Arguments arguments);

} // namespace kordemon::kvexdb
