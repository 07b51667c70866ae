// kvexdb export: the chosen tasks as a new collection, to hand over to a colleague, or as a
// question bank for Moodle.

#include "sheets/Collection.h"
#include "sheets/Merge.h"
#include "sheets/MoodleXml.h"
#include "tools/ChoiceOptions.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/MergeTexts.h"
#include "tools/Messages.h"
#include "tools/ProgressLine.h"

#include <array>
#include <iostream>
#include <string>
#include <utility>

namespace kordemon::kvexdb {

namespace {

enum class ExportFormat { Collection, MoodleXml };

// The words of --format and what each writes.
constexpr std::array<std::pair<std::string_view, ExportFormat>, 2> formatWords{{
    {"collection", ExportFormat::Collection},
    {"moodle-xml", ExportFormat::MoodleXml},
}};

// The file to write: the second plain argument, as the command has always taken it, or -o.
std::string outputOf(const CommandLine& line) {
    const auto output = line.value("--output");
    if (line.operands.size() > 1 && output)
        throw UsageError(std::string(texts::exportOutputTwice));
    if (line.operands.size() > 1)
        return std::string(line.operands[1]);
    if (!output)
        throw UsageError(std::string(texts::exportOutputMissing));
    return std::string(*output);
}

void warn(const std::string& text) {
    sayOnStderr({text});
}

// The tasks the choice names, in its order: --random N of them when it says so.
std::vector<int> chosenTasks(Collection& collection, Choice choice) {
    if (!choice.search.empty())
        for (const search::Hit& hit : collection.search(choice.search, std::nullopt))
            choice.found.push_back(int(hit.id));
    std::vector<int> matching = matchingTasks(collection, choice, warn);
    if (matching.empty())
        throw Failure(std::string(texts::noTaskChosen));
    return dealVariants(std::move(matching), choice, 1, seedFor(choice)).ids.front();
}

void exportCollection(const std::string& file, const std::vector<int>& ids,
                      const std::string& newFile) {
    const Uncertainty uncertain = exportTasks(file, ids, newFile);
    afterCommit(texts::collectionWrittenSummaryLost, [&] {
        warnIfUncertain(newFile, uncertain);
        std::cout << texts::fill(texts::exported, {std::to_string(ids.size()), newFile}) << '\n';
    });
}

void exportMoodleXml(Collection& collection, const std::string& file, const std::vector<int>& ids,
                     const std::string& output) {
    ProgressLine progress;
    const SheetReport report{
        [&progress](std::size_t done, std::size_t total) {
            progress.showCount(texts::moodleProgress, done, total);
        },
        [](int id, const std::string& reason) {
            warn(texts::fill(texts::moodlePictureUnreadable, {std::to_string(id), reason}));
        }};
    const Uncertainty uncertain = saveMoodleXml(collection, ids, output, file, report);
    afterCommit(texts::moodleWrittenSummaryLost, [&] {
        warnIfUncertain(output, uncertain);
        std::cout << texts::fill(texts::exportedToMoodle, {std::to_string(ids.size()), output})
                  << '\n';
    });
}

} // namespace

int runExport(const CommandLine& line) {
    const std::string file(line.operands[0]);
    const std::string output = outputOf(line);
    const ExportFormat format = meaningOf(
        formatWords, line.value("--format").value_or("collection"), texts::badExportFormat);
    Collection collection(file);
    const std::vector<int> ids = chosenTasks(collection, choiceOf(line));
    if (format == ExportFormat::MoodleXml)
        exportMoodleXml(collection, file, ids, output);
    else
        exportCollection(file, ids, output);
    return exitDone;
}

} // namespace kordemon::kvexdb
