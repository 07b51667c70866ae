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
    Command{"init", runInit},     Command{"trash", runTrash}, Command{"restore", runRestore},
    Command{"backup", runBackup}, Command{"check", runCheck},
};

constexpr const char* usageText = R"(usage: kvexdb COMMAND ARGUMENTS...

  init FILE            create FILE (kordemon reads it as Kvex.db) with the empty task table
  init --sample FILE   the same, filled with a sample collection of school tasks
  trash FILE           список удалённых задач и черновиков / list the trash
  trash FILE --empty [--older-than DAYS]
                       очистить корзину (или только записи старше DAYS дней) /
                       empty the trash (or only entries older than DAYS days)
  restore FILE N...    вернуть записи корзины с номерами N в коллекцию /
                       put trash entries N back as tasks
  backup [--daily] FILE
                       резервная копия в папку backups рядом с FILE (с --daily: если за
                       сегодня её ещё нет) / checked snapshot into backups/ beside FILE
                       (with --daily: unless there is one of today); keeps 7 daily, 8 weekly
  check FILE           проверить целостность и структуру файла / check integrity and schema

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
