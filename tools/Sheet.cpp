// kvexdb sheet: chosen tasks on paper, as a PDF to print or an ODT to edit in Writer.

#include "sheets/Collection.h"
#include "sheets/SheetFile.h"
#include "sheets/SheetLayout.h"
#include "store/NamedFile.h"
#include "tools/ChoiceOptions.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/Messages.h"
#include "tools/ProgressLine.h"
#include "tools/SheetTexts.h"

#include <QGuiApplication>

#include <array>
#include <filesystem>
#include <iostream>

namespace kordemon::kvexdb {

namespace {

constexpr int mostVariants = 100;

struct SheetOptions {
    std::string file;
    std::filesystem::path output;
    std::string title{texts::defaultTitle};
    std::string className;
    int variants = 1;
    Answers answers = Answers::None;
};

// The words of --answers and what each asks for.
constexpr std::array<std::pair<std::string_view, Answers>, 3> answerWords{{
    {"none", Answers::None},
    {"key", Answers::Key},
    {"after", Answers::After},
}};

int parseVariants(std::string_view value) {
    char* end = nullptr;
    const std::string text(value);
    const long count = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || count < 1 || count > mostVariants)
        throw Failure(texts::fill(texts::badVariants, {value}));
    return int(count);
}

SheetOptions sheetOptions(const CommandLine& line) {
    SheetOptions options;
    options.file = std::string(line.operands[0]);
    const auto output = line.value("--output");
    if (!output)
        throw UsageError(std::string(texts::outputMissing));
    options.output = std::string(*output);
    if (const auto title = line.value("--title"))
        options.title = std::string(*title);
    if (const auto className = line.value("--class"))
        options.className = std::string(*className);
    if (const auto variants = line.value("--variants"))
        options.variants = parseVariants(*variants);
    if (const auto answers = line.value("--answers"))
        options.answers = meaningOf(answerWords, *answers, texts::badAnswers);
    return options;
}

std::size_t taskCount(const Variants& variants) {
    std::size_t count = 0;
    for (const std::vector<int>& ids : variants.ids)
        count += ids.size();
    return count;
}

void warn(const std::string& text) {
    std::cerr << "kvexdb: " << text << '\n';
}

// Qt's notes to developers (a missing runtime folder, font fallbacks) mean nothing to a teacher
// and would hide the tool's own messages; its critical errors still go to stderr.
void keepQtNotesQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << message.toStdString() << '\n';
}

// Qt's text layout and PDF writer need a GUI application, never a display. It lasts until the
// process ends: tearing Qt down allocates, and when memory runs short that could end the program
// by a crash after the sheet is in place.
void startOffscreenApplication() {
    qInstallMessageHandler(keepQtNotesQuiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kvexdb";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* const application = new QGuiApplication(argc, argv);
    (void)application;
}

} // namespace

int runSheet(const CommandLine& line) {
    const SheetOptions options = sheetOptions(line);
    sheetFormatOf(options.output);
    Choice choice = choiceOf(line, ClassOption::OnTheSheet);

    Collection collection(options.file);
    if (!choice.search.empty())
        for (const search::Hit& hit : collection.search(choice.search, std::nullopt))
            choice.found.push_back(int(hit.id));
    const std::vector<int> matching = matchingTasks(collection, choice, warn);
    if (matching.empty())
        throw Failure(std::string(texts::noTaskChosen));
    const Variants variants = dealVariants(matching, choice, options.variants, seedFor(choice));
    if (variants.overlapping)
        warn(texts::fill(texts::variantsOverlap, {std::to_string(matching.size())}));
    else if (choice.random && std::size_t(*choice.random) > matching.size())
        warn(texts::fill(texts::fewerThanAsked, {std::to_string(matching.size())}));

    refuseCollectionAsOutput(options.file, options.output);
    startOffscreenApplication();
    const SheetPlan plan{QString::fromStdString(options.title), options.variants > 1, variants.ids,
                         options.answers, QString::fromStdString(options.className)};
    ProgressLine progress;
    const SheetReport report{
        [&progress](std::size_t done, std::size_t total) {
            progress.showCount(texts::progress, done, total);
        },
        [](int id, const std::string& reason) {
            warn(texts::fill(texts::pictureUnreadable, {std::to_string(id), reason}));
        }};
    const Uncertainty uncertain = saveSheet(collection, plan, options.output, options.file, report);
    afterCommit(texts::sheetWrittenWarningLost, [&] {
        warnIfUncertain(options.output.string(), uncertain);
        if (const auto notRecorded = recordSheetUse(options.file, plan, backup::localNow()))
            warn(texts::fill(texts::useNotRecorded, {*notRecorded}));
        std::cout << texts::fill(texts::sheetWritten,
                                 {options.output.string(), std::to_string(variants.ids.size()),
                                  std::to_string(taskCount(variants))})
                  << '\n';
    });
    return exitDone;
}

} // namespace kordemon::kvexdb
