// kvexdb trash: lists what the trash holds, or empties it.

#include "sheets/Choice.h"
#include "sheets/Collection.h"
#include "store/Database.h"
#include "store/TextCodec.h"
#include "store/Texts.h"
#include "store/Trash.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/CommandTexts.h"
#include "tools/Messages.h"
#include "tools/SafetyTexts.h"
#include "tools/VisibleText.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>

namespace kordemon::kvexdb {

namespace {

// Counted in characters, not bytes; the ellipsis after a cut comes on top of it.
constexpr std::size_t kTextStart = 40;

// Code points, not bytes, so that Cyrillic columns line up.
std::size_t width(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "что" is six bytes but
    // counts as 3.
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xc0) != 0x80 ? 1 : 0;
    return count;
}

// At least one space is added, so a value too long for its column pushes the rest of the row to
// the right but never runs into it. At 6 columns "12" gets four spaces and "1234567" gets one.
std::string padded(std::string text, std::size_t columns) {
    const std::size_t used = width(text);
    text.append(used < columns ? columns - used : 1, ' ');
    return text;
}

std::string startOfText(std::string_view stored) {
    std::string text;
    std::size_t characters = 0;
    for (char c : storedTextToUtf8(stored)) {
        const bool lineBreak = c == '\r' || c == '\n' || c == '\t';
        // A break at the start or after a space is dropped, so CR LF leaves one space and the
        // listing keeps to one row per entry.
        if (lineBreak && (text.empty() || text.back() == ' '))
            continue;
        const bool starts = (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        // The limit is tested only where a character begins, so the remaining bytes of the
        // fortieth still get through and no character is cut in half. A text of exactly 40
        // characters is returned without an ellipsis.
        if (starts && characters == kTextStart)
            return text + "…";
        characters += starts ? 1 : 0;
        text += lineBreak ? ' ' : c;
    }
    return text;
}

std::string localTime(const std::string& utc) {
    std::tm parts{};
    // A time in another form is shown as it is stored rather than dropped.
    if (!strptime(utc.c_str(), "%Y-%m-%d %H:%M:%S", &parts))
        return utc;
    // timegm reads the parts as UTC; mktime would take them for local time and shift the result by
    // the zone's offset.
    const std::time_t moment = timegm(&parts);
    std::tm local{};
    localtime_r(&moment, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string optionalNumber(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "—";
}

std::string subjectAndGrade(const std::optional<std::int64_t>& code) {
    return code ? subjectAndGradeText(*code) : optionalNumber(code);
}

const char* kindText(trash::Kind kind) {
    // With no default case, compilers that check enum switches can point out a new kind that is
    // not handled here.
    switch (kind) {
    case trash::Kind::Draft:
        return texts::kindDraft;
    case trash::Kind::Previous:
        return texts::kindPrevious;
    case trash::Kind::Deleted:
        break;
    }
    return texts::kindDeleted;
}

void list(const std::string& file) {
    // Listing needs no write access; only emptying opens the file for writing.
    Database database = openCollection(file, Database::Access::ReadOnly);
    const std::vector<trash::Entry> entries = trash::entries(database);
    if (entries.empty()) {
        std::cout << texts::trashIsEmpty << '\n';
        return;
    }
    std::cout << texts::trashHeading << '\n';
    for (const trash::Entry& entry : entries) {
        // The widths must agree with trashHeading. Control characters are replaced after the text
        // is cut, so the symbols that stand for them do not use up its 40 characters.
        std::cout << padded(std::to_string(entry.number), 6) << padded(localTime(entry.at), 21)
                  << padded(kindText(entry.kind), 10) << padded(optionalNumber(entry.id), 8)
                  << padded(optionalNumber(entry.level), 9) << padded(subjectAndGrade(entry.pr), 20)
                  << withVisibleControls(startOfText(entry.kvex))
                  << (entry.pictureBytes > 0 ? texts::withPicture : "") << '\n';
    }
}

// Works like entryNumber in Restore.cpp, except that 0 is accepted; "7d", "-1" and an empty value
// are refused.
int days(std::string_view text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        throw UsageError(texts::fill(texts::badDays, {text}));
    return value;
}

} // namespace

int runTrash(const CommandLine& line) {
    const std::string file(line.operands[0]);
    const bool emptying = line.has("--empty");
    std::optional<int> olderThan;
    if (const auto value = line.value("--older-than")) {
        // Refused before the file is opened: without --empty the age would have no effect, and the
        // teacher might believe that something was removed.
        if (!emptying)
            throw UsageError(std::string(texts::olderThanAlone));
        olderThan = days(*value);
    }
    if (!emptying) {
        list(file);
        return exitDone;
    }
    Database database = openCollection(file, Database::Access::ReadWrite);
    // Without --older-than the age stays unset, which is different from an age of 0 days.
    const int removed = trash::empty(database, olderThan);
    afterCommit(texts::trashEmptiedSummaryLost, [&] {
        std::cout << fillIn(texts::trashEmptied, {std::to_string(removed)}) << '\n';
    });
    return exitDone;
}

} // namespace kordemon::kvexdb
