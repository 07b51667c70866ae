#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

// What every kvexdb subcommand shares: its arguments, its exit codes and the error that stops it.
namespace kordemon::kvexdb {

using Arguments = std::span<const std::string_view>;

inline constexpr int exitDone = 0;
inline constexpr int exitFault = 1;   // a check found a fault
inline constexpr int exitStopped = 2; // a usage error, or an error that stopped the work

// Stops a subcommand: its message is printed behind "kvexdb: " and the command exits with 2.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown for wrong arguments: the usage text is printed and the command exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each subcommand lives in a file of its own and is listed in kvexdb.cpp's command table.
int runInit(Arguments arguments);
int runConvert(Arguments arguments);
int runList(Arguments arguments);
int runSheet(Arguments arguments);
int runImportParadox(Arguments arguments);
int runTrash(Arguments arguments);
int runRestore(Arguments arguments);
int runBackup(Arguments arguments);
int runCheck(Arguments arguments);

} // namespace kordemon::kvexdb
