// kvexdb answer: shows or changes a task's answer, solution and tags.

#include "sheets/Collection.h"
#include "store/Database.h"
#include "store/SideData.h"
#include "store/Texts.h"
#include "tools/AnswerTexts.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/Messages.h"

#include <charconv>
#include <iostream>

namespace kordemon::kvexdb {

namespace {

// Accepts the text only if all of it is a decimal number above zero that fits 64 bits.
// std::from_chars stops at the first foreign character without an error, so the end is compared
// too: "1x" gives 1 with the end at "x" and is refused.
std::int64_t taskId(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        throw UsageError(texts::fill(texts::badTaskId, {text}));
    return value;
}

std::string orNone(const std::string& text) {
    return text.empty() ? texts::sideNone : text;
}

void print(const side::TaskSide& side) {
    std::string tags;
    for (const std::string& tag : side.tags)
        tags += (tags.empty() ? "" : ", ") + tag;
    std::cout << fillIn(texts::answerLine, {orNone(side.answer)}) << '\n'
              << fillIn(texts::solutionLine, {orNone(side.solution)}) << '\n'
              << fillIn(texts::tagsLine, {orNone(tags)}) << '\n';
}

// Keeps an option that was not given (nullopt) apart from one given empty: --answer= yields an
// empty string, which is a change, not an omission.
std::optional<std::string> textOf(const CommandLine& line, std::string_view option) {
    const std::optional<std::string_view> value = line.value(option);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::vector<std::string> wordsOf(const CommandLine& line, std::string_view option) {
    std::vector<std::string> words;
    for (const std::string_view word : line.values(option))
        words.emplace_back(word);
    return words;
}

} // namespace

int runAnswer(const CommandLine& line) {
    const std::string file(line.operands[0]);
    // Checked before the file is opened, so a bad ID is reported even if the file is missing too.
    const std::int64_t id = taskId(line.operands[1]);
    // Without options nothing is to change, and read-only access is enough.
    if (line.options.empty()) {
        Database database = openCollection(file, Database::Access::ReadOnly);
        print(side::read(database, id));
        return exitDone;
    }
    Database database = openCollection(file, Database::Access::ReadWrite);
    side::change(database, id,
                 {textOf(line, "--answer"), textOf(line, "--solution"), wordsOf(line, "--tag"),
                  wordsOf(line, "--untag")});
    // Reads the data back instead of echoing the arguments, so the summary also shows what was
    // there before. A failure here is only a warning, since the change is already written.
    afterCommit(texts::sideWrittenSummaryLost, [&] { print(side::read(database, id)); });
    return exitDone;
}

} // namespace kordemon::kvexdb
