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
    Command{"convert", runConvert},
    Command{"list", runList},
    Command{"sheet", runSheet},
    Command{"import-paradox", runImportParadox},
    Command{"trash", runTrash},
    Command{"restore", runRestore},
    Command{"backup", runBackup},
    Command{"check", runCheck},
};

constexpr const char* usageText = R"(usage: kvexdb COMMAND ARGUMENTS...

  init FILE            create FILE (kordemon reads it as Kvex.db) with the empty task table
  init --sample FILE   the same, filled with a sample collection of school tasks
  convert OLD NEW      copy the tasks of a table that another tool made into NEW, with
                       kordemon's layout; OLD is only read
  import-paradox OLD.db NEW.db [--encoding cp1251|cp866]
                       bring the old program's collection (OLD.db with its .MB file beside
                       it) over into NEW.db; texts are read in the table's code page unless
                       --encoding names one; OLD.db is only read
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

  list FILE [choice]   one line per chosen task: ID, level, subject and grade, wording
                       (a table on a terminal, tab-separated when piped)
  sheet FILE [choice] -o OUT.pdf|OUT.odt [--title TEXT] [--variants K]
                       the chosen tasks as a worksheet: PDF (A4) or ODT (LibreOffice Writer);
                       K variants, each on new pages, share no task while the choice allows

choice (any combination):
  --level 3 | --level 2-4          task level, or a range of levels
  --subject геометрия|алгебра      subject (geometry 7-11, algebra 7-9)
  --grade 8                        grade
  --code 2                         subject-and-grade code 1-8
  --id 3,5,9                       these tasks, in this order
  --text треугольник               words in the wording, any case
  --random N [--seed S]            N of the chosen tasks at random, the same for the same seed

An existing FILE is never overwritten by init; list and sheet only read it.
Exit codes: 0 done, 2 a usage error or an error that stopped the work (no output is left).

Выбор задач: --level (уровень или промежуток 2-4), --subject геометрия|алгебра, --grade (класс),
--code (код предмета и класса), --id (номера через запятую), --text (слова из условия),
--random N (N случайных задач), --seed S (тот же выбор при том же S).
  kvexdb list ФАЙЛ [выбор]                 список задач: ID, уровень, предмет и класс, условие
  kvexdb sheet ФАЙЛ [выбор] -o ЛИСТ.pdf    лист с задачами (PDF или .odt для LibreOffice Writer);
         --title "Контрольная работа"      заголовок (по умолчанию «Задачи»)
         --variants 2                      варианты, каждый с новой страницы, без общих задач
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
