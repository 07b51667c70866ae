// The command table of kvexdb: each command's name, usage line and grammar, and where it runs.

#include "tools/ChoiceOptions.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/Messages.h"

#include <array>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace kordemon::kvexdb {

namespace {

// One row of the table ties a word on the command line to the code that serves it. runKvexdb finds
// the row by name, hands grammar to parseCommandLine and passes the parsed line to run, whose
// result becomes the exit code. The two usage strings serve only printUsage, so changing them does
// not change what is accepted: a new option needs both the grammar and the usage text.
struct Command {
    std::string_view name;
    std::string_view usage; // behind "kvexdb ", in Russian
    std::string_view usageInEnglish;
    Grammar grammar;
    // Returns the exit code for work that was carried out; usage errors and failures leave as
    // exceptions, which runKvexdb reports and turns into exitStopped.
    int (*run)(const CommandLine& line);
    // Only makes printUsage add the choice options below the usage line; the parser takes them
    // from grammar. It therefore has to be true for just the rows whose options include
    // choiceOptions: list, sheet and export.
    bool choosesTasks = false;
};

// These arrays name the plain arguments in the order a command reads them: runConvert takes
// operands[0] as the old file and operands[1] as the new one. The names match the Russian usage
// lines, because an error about a missing argument quotes them. The explicit string_view matters,
// since from a bare literal std::array would deduce const char*.
constexpr std::array file{std::string_view("ФАЙЛ")};
constexpr std::array oldAndNew{std::string_view("СТАРЫЙ"), std::string_view("НОВЫЙ")};
constexpr std::array fileAndSource{std::string_view("ФАЙЛ"), std::string_view("ИСТОЧНИК")};
constexpr std::array fileAndNew{std::string_view("ФАЙЛ"), std::string_view("НОВЫЙ")};
constexpr std::array fileAndEntries{std::string_view("ФАЙЛ"), std::string_view("N")};
constexpr std::array fileAndTask{std::string_view("ФАЙЛ"), std::string_view("ID")};

// A false in second place marks an option that is written without a value, as --sample is; left
// out, the option takes one, as --encoding does.
constexpr std::array initOptions{OptionRule{"--sample", false}};
constexpr std::array importOptions{OptionRule{"--encoding"}};
// Each rule stands alone, so nothing here ties --older-than to --empty; that pairing cannot be
// expressed in this table and has a message of its own, texts::olderThanAlone.
constexpr std::array trashOptions{OptionRule{"--empty", false}, OptionRule{"--older-than"}};
constexpr std::array backupOptions{OptionRule{"--daily", false}};
constexpr std::array checkOptions{OptionRule{"--repair", false}};
// The third field is a short spelling, empty for --tag and --untag but "-o" for --output below.
// The last true lets an option occur more than once, so one call can carry several --tag words,
// while a second --answer is a repeated option.
constexpr std::array answerOptions{OptionRule{"--answer"}, OptionRule{"--solution"},
                                   OptionRule{"--tag", true, {}, true},
                                   OptionRule{"--untag", true, {}, true}};

// Puts two option lists end to end while compiling, so that commands can share choiceOptions and
// add their own. The length is part of the result's type, N + M. Names are not compared: an option
// present in both lists would end up in the result twice.
template <std::size_t N, std::size_t M>
constexpr std::array<OptionRule, N + M> joined(const std::array<OptionRule, N>& first,
                                               const std::array<OptionRule, M>& second) {
    // The braces give every element a value before the loops assign to it, which a constant
    // expression needs here; OptionRule must therefore be constructible without arguments.
    std::array<OptionRule, N + M> all{};
    for (std::size_t i = 0; i < N; ++i)
        all[i] = first[i];
    // The second list starts where the first one ended: with N = 2 and M = 3, second[0] goes to
    // all[2] and second[2] to all[4], the last place.
    for (std::size_t i = 0; i < M; ++i)
        all[N + i] = second[i];
    return all;
}

// The usage line of sheet also offers --class, which is not among the four options added here, so
// it has to come in with choiceOptions. Removing it there would take it away from sheet as well.
constexpr auto sheetOptions =
    joined(choiceOptions, std::array{OptionRule{"--output", true, "-o"}, OptionRule{"--title"},
                                     OptionRule{"--variants"}, OptionRule{"--answers"}});
// Export accepts its target either as a second plain argument or through --output, which is why
// the option is listed here although the operands already name a new file.
constexpr auto exportOptions =
    joined(choiceOptions, std::array{OptionRule{"--output", true, "-o"}, OptionRule{"--format"}});

// The order of the rows is the order in which printUsage lists them. In a grammar the options come
// first and the plain arguments second; the third value, set for restore, lets the last argument
// repeat (N...), and the fourth, set for export, lets the last one be left out in favour of -o. A
// new command needs a row here and, separately, its lines in usageText, which is not built from
// this table.
const std::array commands{
    Command{"init", "init [--sample] ФАЙЛ", "init [--sample] FILE", {initOptions, file}, runInit},
    Command{"convert", "convert СТАРЫЙ НОВЫЙ", "convert OLD NEW", {{}, oldAndNew}, runConvert},
    Command{
        "list", "list ФАЙЛ [выбор]", "list FILE [choice]", {choiceOptions, file}, runList, true},
    Command{"sheet",
            "sheet ФАЙЛ [выбор] -o ЛИСТ.pdf|ЛИСТ.odt [--title ЗАГОЛОВОК] [--class КЛАСС] "
            "[--variants K] [--answers key|after|none]",
            "sheet FILE [choice] -o OUT.pdf|OUT.odt [--title TEXT] [--class CLASS] [--variants K] "
            "[--answers key|after|none]",
            {sheetOptions, file},
            runSheet,
            true},
    Command{"import-paradox",
            "import-paradox СТАРЫЙ.db НОВЫЙ.db [--encoding cp1251|cp866]",
            "import-paradox OLD.db NEW.db [--encoding cp1251|cp866]",
            {importOptions, oldAndNew},
            runImportParadox},
    Command{"merge", "merge ФАЙЛ ИСТОЧНИК", "merge FILE SOURCE", {{}, fileAndSource}, runMerge},
    Command{"export",
            "export [--format collection|moodle-xml] ФАЙЛ [выбор] НОВЫЙ|-o НОВЫЙ",
            "export [--format collection|moodle-xml] FILE [choice] NEW|-o NEW",
            {exportOptions, fileAndNew, false, true},
            runExport,
            true},
    Command{"trash",
            "trash ФАЙЛ [--empty [--older-than ДНЕЙ]]",
            "trash FILE [--empty [--older-than DAYS]]",
            {trashOptions, file},
            runTrash},
    Command{"restore",
            "restore ФАЙЛ N...",
            "restore FILE N...",
            {{}, fileAndEntries, true},
            runRestore},
    Command{"backup",
            "backup [--daily] ФАЙЛ",
            "backup [--daily] FILE",
            {backupOptions, file},
            runBackup},
    Command{
        "check", "check [--repair] ФАЙЛ", "check [--repair] FILE", {checkOptions, file}, runCheck},
    Command{"answer",
            "answer ФАЙЛ ID [--answer ТЕКСТ] [--solution ТЕКСТ] [--tag СЛОВО]... "
            "[--untag СЛОВО]...",
            "answer FILE ID [--answer TEXT] [--solution TEXT] [--tag WORD]... [--untag WORD]...",
            {answerOptions, fileAndTask},
            runAnswer},
};

// Ends with its own line break, so printUsage adds none after it. It repeats by hand what
// choiceOptions accepts and has to be kept in step with it, as does the English text below.
constexpr std::string_view choiceUsage =
    "  выбор: --level 3|2-4, --subject геометрия|алгебра, --grade 8, --code 2, --id 3,5,9, "
    "--text СЛОВА, --search ЗАПРОС, --tag МЕТКА, --not-used-since ДНЕЙ [--class КЛАСС], "
    "--random N [--seed S]\n";
// The subject words stay Russian in the English text because they are values to be typed, not
// descriptions.
constexpr std::string_view choiceUsageInEnglish =
    "  choice: --level 3|2-4, --subject геометрия|алгебра, --grade 8, --code 2, --id 3,5,9, "
    "--text WORDS, --search QUERY, --tag WORD, --not-used-since DAYS [--class CLASS], "
    "--random N [--seed S]\n";

// The whole --help text, in both languages whatever the locale says, unlike the short usage that
// printUsage chooses by language. It is a raw literal: line breaks and indentation reach the
// terminal as written, it ends with its own line break, and a closing parenthesis directly
// followed by a double quote inside the text would end it early.
constexpr const char* usageText = R"(usage: kvexdb COMMAND ARGUMENTS...

  init [--sample] FILE   create FILE (kordemon reads it as Kvex.db), empty or with sample tasks;
                         an existing FILE is never overwritten
  convert OLD NEW        copy the tasks of a table that another tool made into NEW
  import-paradox OLD.db NEW.db [--encoding cp1251|cp866]
                         bring the old program's table (with its .MB file beside it) into NEW.db
  merge FILE SOURCE      add the tasks of SOURCE (a collection, or the old program's table with
                         its .MB file beside it) to FILE: a taken ID gets a new one, a task FILE
                         has already is skipped
  export [--format collection|moodle-xml] FILE [choice] NEW|-o NEW
                         the chosen tasks, with their IDs, answers, solutions and tags, as a
                         new collection NEW (never over an existing file), or with
                         --format moodle-xml as a Moodle XML question bank: a category per
                         subject and grade, a short-answer question where a task has an
                         answer, an essay question otherwise, pictures embedded as PNG
  list FILE [choice]     one line per chosen task: ID, level, subject and grade, wording, and
                         where the collection has any, a mark for an answer, the tags and the
                         day and class of the task's last use on a sheet
                         (a table on a terminal, tab-separated when piped)
  sheet FILE [choice] -o OUT.pdf|OUT.odt [--title TEXT] [--class CLASS] [--variants K]
        [--answers key|after|none]
                         the chosen tasks as a worksheet, K variants sharing no task if they can;
                         the answers on a key page at the end, or after each task with the
                         solution; the class is printed beside the title; once the sheet is
                         written, each task's use (title, class, variant, place, time) is
                         recorded in FILE
  trash FILE [--empty [--older-than DAYS]]
                         list the deleted tasks, dropped drafts and replaced versions, or
                         remove them
  restore FILE N...      put the trash entries numbered N back as tasks
  backup [--daily] FILE  a checked snapshot in backups/ beside FILE (--daily: once a day);
                         keeps 7 daily and 8 weekly snapshots
  check [--repair] FILE  check the file's integrity and layout, its pictures, any journal of
                         an interrupted write beside it, and answers, tags or uses left by tasks
                         that another tool deleted (--repair removes those)
  answer FILE ID [--answer TEXT] [--solution TEXT] [--tag WORD]... [--untag WORD]...
                         show the task's answer, solution and tags, or set them; an empty TEXT
                         clears it, tags match in any case and with ё as е
  --version              the version of kvexdb

Options come before or after the files, as --level 3 or --level=3; -- ends the options.

choice (any combination):
  --level 3 | --level 2-4     task level, or a range of levels
  --subject геометрия|алгебра subject (geometry grades 7-11, algebra 7-9)
  --grade 8                   grade
  --code 2                    subject-and-grade code 1-8
  --id 3,5,9                  these tasks, in this order
  --text треугольник          words in the wording, in any case
  --search 'окружность -ромб' words in any form (ё as е), "a phrase", prefix*, -not, OR;
                              best match first, hits marked on a terminal
  --tag ОГЭ                   tasks with this tag, in any case (ё as е)
  --not-used-since 30 [--class 8Б]
                              tasks not used on a sheet in the last 30 days (today and the 30
                              days before it; 0: today), with that class (any case, blanks
                              ignored) or with any class
  --random N [--seed S]       N of the chosen tasks at random, the same for the same S

OLD files, SOURCE and the FILE of list, export, trash (without --empty), backup, check
(without --repair) and answer (without options) are only read; sheet writes only the uses of
its tasks into FILE, once the sheet is written (a sheet without --class is recorded for no
class).
Exit codes: 0 done, 1 check found a fault, 2 a usage error or an error that stopped the work
(nothing half-written is left).

Команды:
  init [--sample] ФАЙЛ   новая коллекция, пустая или с примерами задач; файл не заменяется
  convert СТАРЫЙ НОВЫЙ   перенести задачи из таблицы, сделанной другой программой
  import-paradox СТАРЫЙ.db НОВЫЙ.db [--encoding cp1251|cp866]
                         перенести коллекцию старой программы (Kvex.db и Kvex.MB рядом)
  merge ФАЙЛ ИСТОЧНИК    добавить в коллекцию задачи другой коллекции или таблицы старой
                         программы; занятый ID заменяется новым, повторы пропускаются
  export [--format collection|moodle-xml] ФАЙЛ [выбор] НОВЫЙ|-o НОВЫЙ
                         выбранные задачи с их ID, ответами, решениями и метками — новой
                         коллекцией, чтобы передать коллеге (существующий файл не заменяется),
                         или с --format moodle-xml — банком вопросов Moodle (XML): категория
                         на предмет и класс, вопрос с коротким ответом, если у задачи есть
                         ответ, иначе эссе; рисунки внутри файла в PNG
  list ФАЙЛ [выбор]      список задач: номер, уровень, предмет и класс, начало условия,
                         а если в коллекции есть ответы, метки или журнал листов — отметка
                         ответа, метки, день и класс последнего листа с задачей
  sheet ФАЙЛ [выбор] -o ЛИСТ.pdf|ЛИСТ.odt [--title ЗАГОЛОВОК] [--class КЛАСС] [--variants K]
        [--answers key|after|none]
                         лист с задачами (PDF или ODT для LibreOffice Writer), K вариантов;
                         ответы на отдельной странице в конце или после каждой задачи с решением;
                         класс печатается рядом с заголовком; записанный лист отмечается
                         в коллекции: где и когда использована каждая задача
  trash ФАЙЛ [--empty [--older-than ДНЕЙ]]
                         корзина: удалённые задачи, черновики и версии до правки;
                         --empty очищает её
  restore ФАЙЛ N...      вернуть записи корзины с номерами N в коллекцию
  backup [--daily] ФАЙЛ  проверенная резервная копия в папку backups рядом с файлом
  check [--repair] ФАЙЛ  проверить целостность и структуру файла, рисунки задач, журналы
                         прерванной записи рядом с ним и ответы, метки или записи журнала
                         листов задач, удалённых другой программой (--repair убирает их)
  answer ФАЙЛ ID [--answer ТЕКСТ] [--solution ТЕКСТ] [--tag СЛОВО]... [--untag СЛОВО]...
                         показать ответ, решение и метки задачи или изменить их; пустой ТЕКСТ
                         стирает, метки не различают регистр и ё/е

Параметры пишутся до или после файлов, как --level 3 или --level=3; после -- параметров нет.
Выбор задач: --level (уровень или промежуток 2-4), --subject геометрия|алгебра, --grade (класс),
--code (код предмета и класса 1-8), --id (номера через запятую), --text (слова из условия),
--search (поиск: слова в любой форме, ё как е, "фраза", начало*, -исключить, ИЛИ; лучшие первыми),
--tag (задачи с этой меткой), --not-used-since ДНЕЙ [--class КЛАСС] (задачи, которых не было на
листах за последние ДНЕЙ дней, с этим классом или с любым), --random N (N случайных задач),
--seed S (тот же выбор при том же S).
Код выхода: 0 готово, 1 проверка нашла ошибку, 2 ошибка в команде или работа прервана.
)";

// The name must match exactly, letter case included; there are no abbreviations. The pointer leads
// into the constant table, so it stays valid for the whole run and callers need not copy the row.
const Command* findCommand(std::string_view name) {
    for (const Command& command : commands)
        if (command.name == name)
            return &command;
    // Null means an unknown command; runKvexdb tests for it before it touches the grammar.
    return nullptr;
}

// English under LANG=C and English locales; Russian otherwise, unset included.
bool speaksEnglish() {
    // The order is the usual precedence of the locale variables, and the first one with a value
    // decides alone. With LC_ALL=ru_RU.UTF-8 and LANG=C the answer is Russian, because LANG is
    // never reached.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as unset, so LC_ALL= before a command does not hide the
        // value of LANG.
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view locale(value);
        // "C.UTF-8" matches by its "C." prefix and "en_US.UTF-8" by "en"; "ru_RU.UTF-8" or
        // "de_DE.UTF-8" match nothing and give Russian.
        return locale == "C" || locale.starts_with("C.") || locale == "POSIX" ||
               locale.starts_with("en");
    }
    return false;
}

// The command's usage line (all commands' when there is none) and where to read more.
void printUsage(const Command* command) {
    // Asked once, so that all lines of one message come out in the same language.
    const bool english = speaksEnglish();
    // Usage goes to the error stream, which keeps a mistyped command from putting help text into a
    // pipe or file that expects results. The prefix already ends in "kvexdb ", so a row's usage
    // begins with the command's name.
    std::cerr << (english ? texts::usageInEnglish : texts::usage);
    if (command == nullptr) {
        std::cerr << (english ? texts::anyCommandInEnglish : texts::anyCommand) << '\n';
        // With no command to explain, each row gets a line of its own, and the name of the program
        // is repeated because the prefix above was used up by the general form.
        for (const Command& each : commands)
            std::cerr << "  kvexdb " << (english ? each.usageInEnglish : each.usage) << '\n';
    } else {
        std::cerr << (english ? command->usageInEnglish : command->usage) << '\n';
        // Without this line the placeholder for the choice in the usage of list, sheet and export
        // would stay unexplained.
        if (command->choosesTasks)
            std::cerr << (english ? choiceUsageInEnglish : choiceUsage);
    }
    std::cerr << (english ? texts::moreHelpInEnglish : texts::moreHelp) << '\n';
}

// The reason comes first and the usage after it. Returning the exit code lets callers refuse and
// leave in one statement. A null command stands for a line whose command is missing or unknown,
// and brings up the list of all commands.
int refuseCommandLine(const Command* command, std::string_view message) {
    sayOnStderr({message});
    printUsage(command);
    return exitStopped;
}

} // namespace

// The arguments begin with the command word, not with the program's name. The empty case must be
// settled first, since the tests after it read arguments[0].
int runKvexdb(Arguments arguments) {
    if (arguments.empty())
        return refuseCommandLine(nullptr, texts::noCommand);
    // Help and version are recognised only in first place; after a command's name the same words
    // go to that command's grammar. Help asked for is a result, so it goes to standard output with
    // exitDone.
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        std::cout << usageText;
        return exitDone;
    }
    if (arguments[0] == "--version") {
        std::cout << "kvexdb " << KORDEMON_VERSION << '\n';
        return exitDone;
    }
    // From here on the row is known, so later usage errors can show the line of this command
    // instead of the whole list.
    const Command* command = findCommand(arguments[0]);
    if (!command)
        return refuseCommandLine(nullptr, texts::fill(texts::unknownCommand, {arguments[0]}));
    // Parsing and running share one try block because a command may find a usage error itself:
    // parseOptions of import-paradox throws UsageError for an unknown code page, and it is
    // answered just like a wrong option.
    try {
        // The command word is cut off, so operands[0] is the first argument behind it: in "convert
        // a b" the command sees a and b.
        return command->run(parseCommandLine(command->grammar, arguments.subspan(1)));
    } catch (const UsageError& e) {
        // UsageError is caught ahead of the general handler, because only a wrong command line
        // should bring up the usage; a failure during the work prints just its reason.
        return refuseCommandLine(command, e.what());
    } catch (const std::exception& e) {
        sayOnStderr({reasonOf(e)});
    }
    // Reached only after a failure reported by the general handler; the other paths have returned
    // by now.
    return exitStopped;
}

} // namespace kordemon::kvexdb
