// Every operation of the table under another program's exclusive lock: it either succeeds as it
// would without the lock, or fails and leaves everything observable exactly as it was.

#include "store/Error.h"
#include "store/Table.h"
#include "tests/support/TaskFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// What views, the navigator, the status line and the commands can see of the table.
struct Observed {
    TDataSetState state;
    bool bof, eof, modified, filtered, empty;
    std::string filter, id, kvex, level, pr;
    // Read from the file over a separate connection, so a change that reached the disk is noticed
    // even if the table does not show it.
    std::vector<std::string> rows;

    // The defaulted comparison takes in a new member by itself, but observe and PrintTo have to be
    // extended by hand.
    bool operator==(const Observed&) const = default;
};

void PrintTo(const Observed& o, std::ostream* out) {
    *out << "state " << int(o.state) << " bof " << o.bof << " eof " << o.eof << " modified "
         << o.modified << " filter '" << o.filter << "' " << o.filtered << " empty " << o.empty
         << " record " << o.id << "|" << o.kvex << "|" << o.level << "|" << o.pr << " rows";
    for (const auto& row : o.rows)
        *out << " " << row;
}

// The values fill Observed in declaration order, and two swapped flags would still compile. The
// query uses quote() because || with a NULL yields NULL: the third task has no Pr, and its whole
// row would otherwise be lost. As the rows come over another connection, this cannot be called
// while the exclusive lock is held.
Observed observe(TTable& table, const fs::path& file) {
    return {table.State(),
            table.BOF(),
            table.Eof(),
            table.Modified(),
            table.Filtered(),
            table.IsEmpty(),
            table.Filter(),
            table.ID().AsString(),
            table.Kvex().AsString(),
            table.Level().AsString(),
            table.Pr().AsString(),
            RawDb(file).column("SELECT ID || '|' || quote(Kvex) || '|' || quote(Level) || '|' || "
                               "quote(Pr) FROM Kvex ORDER BY ID")};
}

// Serves both as a starting point and as an operation. The name becomes part of the test's name,
// so it may hold only letters and digits and must be unique within its list.
struct Step {
    const char* name;
    std::function<void(TTable&)> run;
};

void PrintTo(const Step& step, std::ostream* out) {
    *out << step.name;
}

// These run without the lock on a freshly opened table whose three tasks have the levels 1, 3 and
// 3.
const std::vector<Step> startingPoints{
    {"BrowseFirst", [](TTable&) {}},
    {"BrowseMiddle", [](TTable& t) { t.Next(); }},
    {"BrowseLastAfterNext",
     [](TTable& t) {
         // Next after Last finds no further row, so the table has been asked to go past its end.
         t.Last();
         t.Next();
     }},
    {"Filtered",
     [](TTable& t) {
         // Matches the second and third tasks.
         t.setFilter("Level=3");
         t.setFiltered(true);
     }},
    {"EmptyView",
     [](TTable& t) {
         // No task has level 5, so the view is empty while the file still holds three rows.
         t.setFilter("Level=5");
         t.setFiltered(true);
     }},
    {"EditUnchanged",
     [](TTable& t) {
         t.Next();
         t.Edit();
     }},
    {"EditChanged",
     [](TTable& t) {
         // Moving on first makes the second task the edited one; its level of 3 becomes 4 but is
         // not posted.
         t.Next();
         t.Edit();
         t.Level().setAsInteger(4);
     }},
    {"InsertEmpty", [](TTable& t) { t.Insert(); }},
    {"InsertChanged",
     [](TTable& t) {
         t.Insert();
         t.Kvex().setAsString("new");
     }},
};

// Each operation is tried from every starting point, also where the table may refuse it, such as
// writing a field with no edit begun. Such refusals are part of what the test compares.
const std::vector<Step> operations{
    {"First", [](TTable& t) { t.First(); }},
    {"Prior", [](TTable& t) { t.Prior(); }},
    {"Next", [](TTable& t) { t.Next(); }},
    {"Last", [](TTable& t) { t.Last(); }},
    {"Refresh", [](TTable& t) { t.Refresh(); }},
    {"Insert", [](TTable& t) { t.Insert(); }},
    {"Edit", [](TTable& t) { t.Edit(); }},
    {"Post", [](TTable& t) { t.Post(); }},
    {"Cancel", [](TTable& t) { t.Cancel(); }},
    {"Delete", [](TTable& t) { t.Delete(); }},
    {"CheckBrowseMode", [](TTable& t) { t.CheckBrowseMode(); }},
    {"SetFilter", [](TTable& t) { t.setFilter("Level=1"); }},
    {"FilterOn", [](TTable& t) { t.setFiltered(true); }},
    {"FilterOff", [](TTable& t) { t.setFiltered(false); }},
    {"WriteLevel", [](TTable& t) { t.Level().setAsInteger(2); }},
};

class UnderLock : public ::testing::TestWithParam<std::tuple<Step, Step>> {
protected:
    // Opens a fresh table of three tasks, brings it to the starting point and runs the operation,
    // under another connection's exclusive lock if asked; what the table shows afterwards.
    struct Outcome {
        Observed before, after;
        // Empty when the operation raised no Error.
        std::optional<std::string> error;
    };

    static Outcome run(bool locked) { return run(locked, std::get<1>(GetParam())); }

    // Every call builds its own folder, file and table, so the runs compared in one test cannot
    // affect each other. The operation is a parameter so that the test can also run Cancel from
    // the same starting point.
    static Outcome run(bool locked, const Step& operation) {
        const Step& start = std::get<0>(GetParam());
        TemporaryFolder folder;
        const fs::path file = folder / "Kvex.db";
        createTaskFile(file, {{"first", 1, 1, {}}, {"second", 3, 7, {}}, {"third", 3, {}, {}}});
        TTable table;
        table.setTableName(file.string());
        // Keeps the wait for the lock short, since the other connection does not let go until the
        // operation has returned.
        table.setBusyTimeout(std::chrono::milliseconds(10));
        table.Open();
        start.run(table);
        Outcome outcome;
        // Taken before the lock, as it reads the file over a connection of its own.
        outcome.before = observe(table, file);
        {
            // The block ends the other connection, and with it the exclusive transaction, before
            // the table and file are observed again.
            RawDb other(file);
            if (locked)
                other.exec("BEGIN EXCLUSIVE");
            try {
                operation.run(table);
            } catch (const Error& error) {
                outcome.error = error.what();
            }
        }
        outcome.after = observe(table, file);
        return outcome;
    }
};

// Ending an unchanged pending change drops it without the engine; that step stays done when the
// rest of the operation fails.
TEST_P(UnderLock, FailsWithoutATraceOrSucceedsAsWithoutTheLock) {
    const Outcome unlocked = run(false);
    const Outcome locked = run(true);
    if (locked.error) {
        // What an unlocked Cancel from the same starting point leaves behind. For example, First
        // during EditUnchanged may drop the edit and then fail to read; the result must then equal
        // this exactly. A modified edit or insert gets no such allowance and must still be
        // pending.
        const Observed dropped = run(false, {"Cancel", [](TTable& t) { t.Cancel(); }}).after;
        const bool unchangedPending = locked.before.state != TDataSetState::dsBrowse &&
                                      !locked.before.modified && locked.after == dropped;
        if (!unchangedPending) {
            EXPECT_EQ(locked.after, locked.before) << "failed with: " << *locked.error;
        }
    } else {
        EXPECT_EQ(locked.after, unlocked.after) << "succeeded, so as without the lock";
    }
    // If the operation fails even without the lock, the locked run must fail with the same text.
    // Succeeding there, or reporting the lock instead, is a mismatch.
    if (unlocked.error) {
        EXPECT_EQ(locked.error, unlocked.error) << "a refusal does not depend on the lock";
    }
}

// Nine starting points and fifteen operations give 135 tests, with names such as EditChanged_Post.
INSTANTIATE_TEST_SUITE_P(EveryOperationInEveryState, UnderLock,
                         ::testing::Combine(::testing::ValuesIn(startingPoints),
                                            ::testing::ValuesIn(operations)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
