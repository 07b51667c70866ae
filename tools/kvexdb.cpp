// kvexdb: the command-line tool beside kordemon; each subcommand is one entry of the table below.

#include "Command.h"
#include "Messages.h"
#include "NamedFile.h"

#include <array>
#include <iostream>
#include <string_view>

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

  init [--sample] FILE   create FILE (kordemon reads it as Kvex.db), empty or with sample tasks;
                         an existing FILE is never overwritten
  convert OLD NEW        copy the tasks of a table that another tool made into NEW
  import-paradox OLD.db NEW.db [--encoding cp1251|cp866]
                         bring the old program's table (with its .MB file beside it) into NEW.db
  list FILE [choice]     one line per chosen task: ID, level, subject and grade, wording
                         (a table on a terminal, tab-separated when piped)
  sheet FILE [choice] -o OUT.pdf|OUT.odt [--title TEXT] [--variants K]
                         the chosen tasks as a worksheet, K variants sharing no task if they can
  trash FILE [--empty [--older-than DAYS]]
                         list the deleted tasks, dropped drafts and replaced versions, or
                         remove them
  restore FILE N...      put the trash entries numbered N back as tasks
  backup [--daily] FILE  a checked snapshot in backups/ beside FILE (--daily: once a day);
                         keeps 7 daily and 8 weekly snapshots
  check FILE             check the file's integrity and layout, its pictures and any journal of
                         an interrupted write beside it
  --version              the version of kvexdb

choice (any combination):
  --level 3 | --level 2-4     task level, or a range of levels
  --subject геометрия|алгебра subject (geometry grades 7-11, algebra 7-9)
  --grade 8                   grade
  --code 2                    subject-and-grade code 1-8
  --id 3,5,9                  these tasks, in this order
  --text треугольник          words in the wording, in any case
  --random N [--seed S]       N of the chosen tasks at random, the same for the same S

OLD files and the FILE of list, sheet, trash (without --empty), backup and check are only read.
Exit codes: 0 done, 1 check found a fault, 2 a usage error or an error that stopped the work
(nothing half-written is left).

Команды:
  init [--sample] ФАЙЛ   новая коллекция, пустая или с примерами задач; файл не заменяется
  convert СТАРЫЙ НОВЫЙ   перенести задачи из таблицы, сделанной другой программой
  import-paradox СТАРЫЙ.db НОВЫЙ.db [--encoding cp1251|cp866]
                         перенести коллекцию старой программы (Kvex.db и Kvex.MB рядом)
  list ФАЙЛ [выбор]      список задач: номер, уровень, предмет и класс, начало условия
  sheet ФАЙЛ [выбор] -o ЛИСТ.pdf|ЛИСТ.odt [--title ЗАГОЛОВОК] [--variants K]
                         лист с задачами (PDF или ODT для LibreOffice Writer), K вариантов
  trash ФАЙЛ [--empty [--older-than ДНЕЙ]]
                         корзина: удалённые задачи, черновики и версии до правки;
                         --empty очищает её
  restore ФАЙЛ N...      вернуть записи корзины с номерами N в коллекцию
  backup [--daily] ФАЙЛ  проверенная резервная копия в папку backups рядом с файлом
  check ФАЙЛ             проверить целостность и структуру файла, рисунки задач и журналы
                         прерванной записи рядом с ним

Выбор задач: --level (уровень или промежуток 2-4), --subject геометрия|алгебра, --grade (класс),
--code (код предмета и класса 1-8), --id (номера через запятую), --text (слова из условия),
--random N (N случайных задач), --seed S (тот же выбор при том же S).
Код выхода: 0 готово, 1 проверка нашла ошибку, 2 ошибка в команде или работа прервана.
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
    if (arguments[0] == "--version") {
        std::cout << "kvexdb " << KORDEMON_VERSION << '\n';
        return exitDone;
    }
    const Command* command = findCommand(arguments[0]);
    if (!command) {
        std::cerr << usageText;
        return exitStopped;
    }
    try {
        return command->run(arguments.subspan(1));
    } catch (const UsageError& e) {
        sayOnStderr({e.what()});
        std::cerr << usageText;
    } catch (const std::exception& e) {
        sayOnStderr({reasonOf(e)});
    }
    return exitStopped;
}

} // namespace kordemon::kvexdb

int main(int argc, char** argv) {
    kordemon::removePendingFilesOnSignals();
    return kordemon::kvexdb::runCommandLine(argc, argv, kordemon::kvexdb::runKvexdb);
}
