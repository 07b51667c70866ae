// kvexdb: the command-line tool beside kordemon; each subcommand is one entry of the table below.

#include "Command.h"

#include <array>
#include <iostream>
#include <string_view>
#include <vector>

namespace kordemon::kvexdb {

namespace {

struct Command {
    std::string_view name;
    int (*run)(Arguments arguments);
};

constexpr std::array commands{
    Command{"init", runInit},
    Command{"import-paradox", runImportParadox},
};

constexpr const char* usageText = R"(usage: kvexdb COMMAND ARGUMENTS...

  init FILE            create FILE (kordemon reads it as Kvex.db) with the empty task table
  init --sample FILE   the same, filled with a sample collection of school tasks
  import-paradox OLD.db NEW.db [--encoding cp1251|cp866]
                       bring the old program's collection (OLD.db with its .MB file beside
                       it) over into NEW.db; texts are read in the table's code page unless
                       --encoding names one; OLD.db is only read

An existing FILE is never overwritten.
)";

const Command* findCommand(std::string_view name) {
    for (const Command& command : commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

} // namespace

int runKvexdb(Arguments arguments) {
    if (arguments.empty()) {
        std::cerr << usageText;
        return exitStopped;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        std::cout << usageText;
        return exitDone;
    }
    const Command* command = findCommand(arguments[0]);
    if (!command) {
        std::cerr << usageText;
        return exitStopped;
    }
    try {
        return command->run(arguments.subspan(1));
    } catch (const UsageError&) {
        std::cerr << usageText;
    } catch (const std::exception& e) {
        std::cerr << "kvexdb: " << e.what() << '\n';
    }
    return exitStopped;
}

} // namespace kordemon::kvexdb

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return kordemon::kvexdb::runKvexdb(arguments);
}
