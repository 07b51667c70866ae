// kvexdb restore: puts trash entries back into the collection as tasks.

#include "sheets/Collection.h"
#include "store/Database.h"
#include "store/Texts.h"
#include "store/Trash.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/Messages.h"
#include "tools/SafetyTexts.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <span>

namespace kordemon::kvexdb {

namespace {

// from_chars stops at the first character it cannot read, so the comparison with the end is what
// refuses "12x". Overflow comes back as an error, and 0 and negative numbers are refused by value.
std::int64_t entryNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        throw UsageError(texts::fill(texts::badEntryNumber, {text}));
    return value;
}

std::string said(const trash::Restored& restored) {
    const std::string number = std::to_string(restored.number);
    const std::string id = std::to_string(restored.id);
    // The order of the tests picks the message: no old number, old number kept, old number out of
    // range. What remains is an old number in range that could not be given back.
    if (!restored.oldId)
        return fillIn(texts::restoredNew, {number, id});
    if (*restored.oldId == restored.id)
        return fillIn(texts::restoredUnderOldId, {number, id});
    if (!trash::withinKey(*restored.oldId))
        return fillIn(texts::restoredBeyondKey, {number, std::to_string(*restored.oldId), id});
    return fillIn(texts::restoredUnderNewId, {number, std::to_string(*restored.oldId), id});
}

std::string oneLine(std::string text) {
    // A line break inside the exception's text would split the failure message.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

trash::RestoreResult restoreOrSayWhyNot(Database& database,
                                        const std::vector<std::int64_t>& numbers) {
    try {
        return trash::restore(database, numbers);
    } catch (const trash::NotRestored& e) {
        // An exception that names an entry is about that one task; without an entry its own text
        // is the explanation, so it goes into the message.
        if (e.entry())
            throw Failure(fillIn(texts::entryNotTaken, {std::to_string(*e.entry())}));
        throw Failure(fillIn(texts::restoreWrongTable, {oneLine(e.what())}));
    }
}

} // namespace

int runRestore(const CommandLine& line) {
    const std::string file(line.operands[0]);
    std::vector<std::int64_t> numbers;
    // The numbers are parsed before the collection is opened, so a mistyped one ends the command
    // without touching the file.
    for (std::string_view argument : std::span(line.operands).subspan(1))
        numbers.push_back(entryNumber(argument));
    Database database = openCollection(file, Database::Access::ReadWrite);
    const trash::RestoreResult result = restoreOrSayWhyNot(database, numbers);
    if (!result.missing.empty()) {
        std::string missing;
        // The separator goes before each number but the first: 4 and 9 become "4, 9".
        for (std::int64_t number : result.missing)
            missing += (missing.empty() ? "" : ", ") + std::to_string(number);
        throw Failure(fillIn(texts::entriesMissing, {missing}));
    }
    afterCommit(texts::restoredSummaryLost, [&] {
        for (const trash::Restored& restored : result.restored)
            std::cout << said(restored) << '\n';
    });
    return exitDone;
}

} // namespace kordemon::kvexdb
