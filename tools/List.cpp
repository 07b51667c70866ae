// kvexdb list: one line per chosen task, so that a teacher can find the IDs for a sheet.

#include "sheets/Collection.h"
#include "tools/ChoiceOptions.h"
#include "tools/Command.h"
#include "tools/CommandLine.h"
#include "tools/SheetTexts.h"
#include "tools/VisibleText.h"

#include <iostream>
#include <unistd.h>
#include <unordered_map>

namespace kordemon::kvexdb {

namespace {

constexpr std::size_t wordingStart = 60; // characters of the wording shown

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

// The first characters of the wording on one line, with an ellipsis when there is more.
std::string startOf(std::string_view text) {
    std::string line;
    std::size_t characters = 0;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        const bool space = byte == '\r' || byte == '\n' || byte == '\t' || byte == ' ';
        if (space) {
            blank = !line.empty();
            continue;
        }
        const bool lead = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
        if (lead && characters + blank >= wordingStart)
            return line + "…";
        if (blank) {
            line += ' ';
            ++characters;
            blank = false;
        }
        line += byte;
        characters += lead;
    }
    return line;
}

// Where the search's snippets mark a hit: bytes that the listing turns into bold on a terminal
// and drops when piped.
const search::Marks hitMarks{"\x02", "\x03"};
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view plain = "\x1b[0m";

// A snippet on one line, its control characters shown and its hits bold on a terminal.
std::string snippetLine(std::string_view snippet, bool terminal) {
    std::string line;
    std::string piece;
    bool blankPending = false;
    const auto flush = [&] {
        line += withVisibleControls(piece);
        piece.clear();
    };
    for (const char byte : snippet) {
        if (byte == hitMarks.before[0] || byte == hitMarks.after[0]) {
            flush();
            if (terminal)
                line += byte == hitMarks.before[0] ? bold : plain;
        } else {
            const bool blank = byte == '\r' || byte == '\n' || byte == '\t' || byte == ' ';
            if (blank) {
                blankPending = true;
                continue;
            }
            if (blankPending && !(line.empty() && piece.empty()))
                piece += ' ';
            blankPending = false;
            piece += byte;
        }
    }
    flush();
    return line;
}

struct Row {
    std::string id, level, subject, text;
    std::string answered, tags, used; // only where the collection has side data
};

void padTo(std::string& cell, std::size_t width) {
    cell.append(width - std::min(width, characterCount(cell)), ' ');
}

// On a terminal the wording stays the last column, as it has no width of its own.
void printTable(const std::vector<Row>& rows, bool withSide) {
    std::size_t widths[6] = {0, 0, 0, 0, 0, 0};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], characterCount(row.id));
        widths[1] = std::max(widths[1], characterCount(row.level));
        widths[2] = std::max(widths[2], characterCount(row.subject));
        widths[3] = std::max(widths[3], characterCount(row.answered));
        widths[4] = std::max(widths[4], characterCount(row.tags));
        widths[5] = std::max(widths[5], characterCount(row.used));
    }
    for (Row row : rows) {
        row.id.insert(0, widths[0] - characterCount(row.id), ' ');
        padTo(row.level, widths[1]);
        padTo(row.subject, widths[2]);
        std::cout << row.id << "  " << row.level << "  " << row.subject << "  ";
        if (withSide) {
            padTo(row.answered, widths[3]);
            padTo(row.tags, widths[4]);
            padTo(row.used, widths[5]);
            std::cout << row.answered << "  " << row.tags << "  " << row.used << "  ";
        }
        std::cout << row.text << '\n';
    }
}

// Piped, the side data's columns come last, so that what reads the first four keeps working.
void printTabSeparated(const Row& row, bool withSide) {
    std::cout << row.id << '\t' << row.level << '\t' << row.subject << '\t' << row.text;
    if (withSide)
        std::cout << '\t' << row.answered << '\t' << row.tags << '\t' << row.used;
    std::cout << '\n';
}

// Whether the task has an answer, and its tags, in the listing's cells.
void addSideData(Row& row, const side::TaskSide& side) {
    row.answered = side.answer.empty() ? "" : std::string(texts::listHasAnswer);
    for (const std::string& tag : side.tags)
        row.tags += (row.tags.empty() ? "" : ", ") + withVisibleControls(tag);
}

// The last use of the task: its day and the class, "2026-12-18 8Б".
std::string lastUseOf(const std::vector<usage::Use>& uses) {
    if (uses.empty())
        return {};
    const usage::Use& last = uses.front();
    const std::string day = last.at.substr(0, last.at.find(' '));
    return last.className.empty() ? day : day + ' ' + withVisibleControls(last.className);
}

// The listing's row of a task: its wording's start, or the snippet where the search found it.
Row rowOf(const TaskSummary& task, const std::string* snippet, bool terminal) {
    return {std::to_string(task.id),
            std::to_string(task.level),
            subjectAndGradeText(task.code),
            snippet != nullptr ? snippetLine(*snippet, terminal)
                               : withVisibleControls(startOf(task.text)),
            {},
            {},
            {}};
}

// Rows go out as they come when piped; a terminal's table needs them all for its column widths.
// A collection without answers, tags or a usage log is listed as it always was.
class Listing {
public:
    Listing(Collection& collection, bool terminal)
        : m_collection(collection)
        , m_terminal(terminal)
        , m_withSide(collection.hasSideData() || collection.hasUsageLog()) {
        if (terminal)
            m_rows.push_back(
                {std::string(texts::listHeaderId), std::string(texts::listHeaderLevel),
                 std::string(texts::listHeaderSubject), std::string(texts::listHeaderText),
                 std::string(texts::listHeaderAnswer), std::string(texts::listHeaderTags),
                 std::string(texts::listHeaderUsed)});
    }

    void add(int id, Row row) {
        if (m_withSide) {
            addSideData(row, m_collection.sideData(id));
            row.used = lastUseOf(m_collection.uses(id));
        }
        if (m_terminal)
            m_rows.push_back(std::move(row));
        else
            printTabSeparated(row, m_withSide);
        m_empty = false;
    }

    // Throws Failure when no task was listed.
    void finish() const {
        if (m_empty)
            throw Failure(std::string(texts::noTaskChosen));
        if (m_terminal)
            printTable(m_rows, m_withSide);
    }

private:
    Collection& m_collection;
    bool m_terminal;
    bool m_withSide;
    bool m_empty = true;
    std::vector<Row> m_rows;
};

bool inIdOrder(const Choice& choice) {
    return choice.ids.empty() && choice.search.empty() && !choice.random;
}

} // namespace

int runList(const CommandLine& line) {
    Choice choice = choiceOf(line);

    Collection collection{std::string(line.operands[0])};
    const OneReading reading(collection);
    const bool terminal = isatty(STDOUT_FILENO);
    Listing listing(collection, terminal);
    if (inIdOrder(choice)) {
        // One pass over the table, as the engine gives the tasks.
        collection.forEachChosen(choice, [&](TaskSummary&& task) {
            listing.add(task.id, rowOf(task, nullptr, terminal));
        });
        listing.finish();
        return exitDone;
    }

    std::unordered_map<int, std::string> snippets;
    if (!choice.search.empty())
        for (search::Hit& hit : collection.search(choice.search, hitMarks)) {
            choice.found.push_back(int(hit.id));
            snippets.emplace(int(hit.id), std::move(hit.snippet));
        }
    std::vector<int> matching = matchingTasks(collection, choice, [](const std::string& text) {
        std::cerr << "kvexdb: " << text << '\n';
    });
    if (matching.empty())
        throw Failure(std::string(texts::noTaskChosen));
    const Variants chosen = dealVariants(std::move(matching), choice, 1, seedFor(choice));
    for (const int id : chosen.ids.front()) {
        const auto snippet = snippets.find(id);
        if (const std::optional<TaskSummary> task = collection.task(id))
            listing.add(
                id, rowOf(*task, snippet != snippets.end() ? &snippet->second : nullptr, terminal));
    }
    listing.finish();
    return exitDone;
}

} // namespace kordemon::kvexdb
