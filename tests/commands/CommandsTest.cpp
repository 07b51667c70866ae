/*
 * Runs the task commands against a table opened on a database file created for the test, then
 * compares the error text, the stored rows, the dataset state, the current task and the toolbar
 * flags with what is expected. Most cases are rows of two tables: a shared fixture builds the
 * starting file, runs the row's commands in order and checks the outcome. The remaining cases keep
 * one table across several commands while a second connection takes and releases the write lock,
 * because a pending record has to survive a failed post there.
 */
#include "commands/Commands.h"
#include "store/Error.h"
#include "store/Table.h"
#include "tests/support/TaskFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace kordemon;
using kordemon::testing::createTaskFile;
using kordemon::testing::RawDb;
using kordemon::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// The seven flags as the window would hold them, with the order in which they were set.
class RecordedFlags : public ModeFlags {
public:
    // Starts in the browse pattern, so a scenario whose commands never touch the flags still ends
    // with mode() returning "browse".
    RecordedFlags() { enabled.fill(true), enabled[1] = enabled[3] = enabled[6] = false; }
    void setControlEnabled(ModeControl control, bool on) override {
        // The enumerator's value is the array index, so ModeControl has to stay within 0 to 6.
        enabled[static_cast<int>(control)] = on;
        // Recorded even when the value does not change, so order shows the calls made and not just
        // the flags that flipped.
        order.push_back(static_cast<int>(control));
    }
    // "browse", "edit" or the raw flags when they match neither mode.
    std::string mode() const {
        const std::array<bool, 7> browse{true, false, true, false, true, true, false};
        // Edit mode is the exact complement of browse, here {false, true, false, true, false,
        // false, true}.
        std::array<bool, 7> edit{};
        for (int i = 0; i < 7; ++i)
            edit[i] = !browse[i];
        if (enabled == browse)
            return "browse";
        if (enabled == edit)
            return "edit";
        // No scenario expects this value, so a command that switches only some of the flags fails
        // its row.
        return "mixed";
    }
    std::array<bool, 7> enabled{};
    std::vector<int> order;
};

// Holds references only; the table and flags belong to the caller and must outlive the command
// run.
struct World {
    TTable& table;
    RecordedFlags& flags;
};
using Command = std::function<void(World&)>;

const Command add = [](World& w) { addTask(w.flags, w.table); };
const Command save = [](World& w) { saveTask(w.flags, w.table); };
const Command change = [](World& w) { changeTask(w.flags, w.table); };
const Command abandon = [](World& w) { abandonTask(w.flags, w.table); };
const Command remove = [](World& w) { deleteTask(w.flags, w.table); };
// Setters and filters are given the table alone, which is why rows using them expect the mode left
// by the preceding command.
Command setLevelTo(int n) {
    return [n](World& w) { setLevel(w.table, n); };
}
Command setCodeTo(int n) {
    return [n](World& w) { setSubjectCode(w.table, n); };
}
Command filterLevel(int n) {
    return [n](World& w) { filterByLevel(w.table, n); };
}
Command filterCode(int n) {
    return [n](World& w) { filterBySubjectCode(w.table, n); };
}
// What the text view does when the user types: the automatic edit, then the text is handed over.
Command type(std::string text) {
    // The text is captured by value because the command is stored in a scenario and runs long
    // after type() has returned.
    return [text](World& w) {
        w.table.Edit();
        w.table.Kvex().setAsString(text);
    };
}
const Command next = [](World& w) { w.table.Next(); };

enum class Start { ThreeTasks, Empty, Closed };

struct Scenario {
    const char* name;
    // Closed still has a database file with no tasks; only the Open() call is left out.
    Start start;
    std::vector<Command> commands;
    std::string tasks; // "text|level|code" per stored task, in ID order
    TDataSetState state;
    std::string current; // text of the current task ("-" for none)
    std::string mode;
    // A later success does not clear it: abandoning on a closed table succeeds, yet its row
    // expects the error of the add before it.
    std::string error; // the error of the last command that failed
};

// Failure messages name a row by its description, not by its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class CommandsTest : public ::testing::Test {
protected:
    void prepare(TTable& table, Start start) {
        // Dropping any earlier file first makes the rows depend on createTaskFile alone. The three
        // tasks here must agree with kThree.
        fs::remove(m_file);
        if (start == Start::ThreeTasks)
            createTaskFile(m_file, {{"a", 2, 1, {}}, {"b", 3, 7, {}}, {"c", 3, 8, {}}});
        else
            createTaskFile(m_file);
        table.setTableName(m_file.string());
        if (start != Start::Closed)
            table.Open();
    }

    std::string storedTasks() {
        // The inner coalesce calls matter because joining NULL with || gives NULL, and
        // group_concat would then skip the whole task. A task with no text, level or code
        // therefore reads "||". The outer one turns the NULL for a table without rows into "".
        return RawDb(m_file).scalar("SELECT coalesce(group_concat(coalesce(Kvex, '') || '|' || "
                                    "coalesce(Level, '') || '|' || "
                                    "coalesce(Pr, ''), ' '), '') FROM Kvex ORDER BY ID");
    }

    static std::string run(World& world, const std::vector<Command>& commands) {
        std::string error;
        // A failing command does not end the run; the following ones still execute, as a user
        // would carry on after an error message. Only Error is caught, so any other exception
        // fails the test.
        for (const auto& command : commands) {
            try {
                command(world);
            } catch (const Error& e) {
                error = e.what();
            }
        }
        return error;
    }

    void check(const Scenario& s) {
        SCOPED_TRACE(s.name);
        TTable table;
        RecordedFlags flags;
        World world{table, flags};
        prepare(table, s.start);
        EXPECT_EQ(run(world, s.commands), s.error);
        EXPECT_EQ(storedTasks(), s.tasks);
        EXPECT_EQ(table.State(), s.state);
        // Active() is tested first so that a closed table is never asked for its rows or fields.
        // "-" means no current task, while "" is a current task without text, such as a record
        // just added.
        EXPECT_EQ(table.Active() && !table.IsEmpty() ? table.Kvex().AsString() : "-", s.current);
        EXPECT_EQ(flags.mode(), s.mode);
    }

    // Members are initialised in declaration order, so the folder must come before the two paths
    // built from it.
    TemporaryFolder m_temporary;
    const fs::path m_folder = m_temporary.path();
    const fs::path m_file = m_folder / "Kvex.db";
};

// These are compared in full with the caught message, including the "Table1: " prefix.
constexpr const char* kNotEditing = "Table1: Dataset not in edit or insert mode";
constexpr const char* kClosed = "Table1: Cannot perform this operation on a closed dataset";
constexpr const char* kEmpty = "Table1: Cannot perform this operation on an empty dataset";
// A std::string so that rows can append to it with +. It must stay above the scenario vectors,
// which read it during static initialisation.
const std::string kThree = "a|2|1 b|3|7 c|3|8";
using S = TDataSetState;

// A record started by add is stored with level 0 and code 1, hence " new|0|1", whereas change on
// an empty table leaves both unset and stores "||". Deleting "a" makes the next task, "b",
// current. On a closed table add has already switched the flags when it fails, so that row ends in
// edit mode with nothing stored.
const std::vector<Scenario> editingScenarios{
    {"add", Start::ThreeTasks, {add}, kThree, S::dsInsert, "", "edit", ""},
    {"add then abandon", Start::ThreeTasks, {add, abandon}, kThree, S::dsBrowse, "a", "browse", ""},
    {"add, type, save",
     Start::ThreeTasks,
     {add, type("new"), save},
     kThree + " new|0|1",
     S::dsBrowse,
     "new",
     "browse",
     ""},
    {"change on empty table starts a record without level and code",
     Start::Empty,
     {change, save},
     "||",
     S::dsBrowse,
     "",
     "browse",
     ""},
    {"change and save unchanged",
     Start::ThreeTasks,
     {change, save},
     kThree,
     S::dsBrowse,
     "a",
     "browse",
     ""},
    {"change, type, abandon",
     Start::ThreeTasks,
     {change, type("x"), abandon},
     kThree,
     S::dsBrowse,
     "a",
     "browse",
     ""},
    {"delete", Start::ThreeTasks, {remove}, "b|3|7 c|3|8", S::dsBrowse, "b", "browse", ""},
    {"delete on empty table", Start::Empty, {remove}, "", S::dsBrowse, "-", "browse", kEmpty},
    {"save in browse", Start::ThreeTasks, {save}, kThree, S::dsBrowse, "a", "browse", kNotEditing},
    {"add on closed table switches mode first",
     Start::Closed,
     {add},
     "",
     S::dsInactive,
     "-",
     "edit",
     kClosed},
    {"abandon on closed table returns quietly",
     Start::Closed,
     {add, abandon},
     "",
     S::dsInactive,
     "-",
     "browse",
     kClosed},
    {"delete on closed table", Start::Closed, {remove}, "", S::dsInactive, "-", "browse", kClosed},
};

// Setting a level or code posts the record at once but leaves the flags alone, so after add the
// dataset is in browse while the toolbar still shows edit. A filter moves to its first match: from
// "c", level 3 lands on "b". It replaces the previous filter; if level 3 and code 1 were combined,
// no task would match and the current task would be "-" instead of "a".
const std::vector<Scenario> classificationScenarios{
    {"set level in browse stores at once",
     Start::ThreeTasks,
     {setLevelTo(4)},
     "a|4|1 b|3|7 c|3|8",
     S::dsBrowse,
     "a",
     "browse",
     ""},
    {"add, type, set code: stored, toolbar stays in edit",
     Start::ThreeTasks,
     {add, type("t"), setCodeTo(7)},
     kThree + " t|0|7",
     S::dsBrowse,
     "t",
     "edit",
     ""},
    {"then save reports not editing",
     Start::ThreeTasks,
     {add, type("t"), setCodeTo(7), save},
     kThree + " t|0|7",
     S::dsBrowse,
     "t",
     "browse",
     kNotEditing},
    {"then abandon keeps what was stored",
     Start::ThreeTasks,
     {change, setLevelTo(5), abandon},
     "a|5|1 b|3|7 c|3|8",
     S::dsBrowse,
     "a",
     "browse",
     ""},
    {"then typing re-enters edit and save posts",
     Start::ThreeTasks,
     {change, setLevelTo(5), type("z"), save},
     "z|5|1 b|3|7 c|3|8",
     S::dsBrowse,
     "z",
     "browse",
     ""},
    {"set level on empty table adds a task",
     Start::Empty,
     {setLevelTo(1)},
     "|1|",
     S::dsBrowse,
     "",
     "browse",
     ""},
    {"set on closed table",
     Start::Closed,
     {setLevelTo(1)},
     "",
     S::dsInactive,
     "-",
     "browse",
     kClosed},
    {"filter by level",
     Start::ThreeTasks,
     {next, next, filterLevel(3)},
     kThree,
     S::dsBrowse,
     "b",
     "browse",
     ""},
    {"filter replaces filter",
     Start::ThreeTasks,
     {filterLevel(3), filterCode(1)},
     kThree,
     S::dsBrowse,
     "a",
     "browse",
     ""},
    {"same filter twice returns to first",
     Start::ThreeTasks,
     {filterLevel(3), next, filterLevel(3)},
     kThree,
     S::dsBrowse,
     "b",
     "browse",
     ""},
    {"filter with no match, then set adds a task in view",
     Start::ThreeTasks,
     {filterLevel(5), setLevelTo(5)},
     kThree + " |5|",
     S::dsBrowse,
     "",
     "browse",
     ""},
    {"filter during add stores the new task",
     Start::ThreeTasks,
     {add, filterCode(1)},
     kThree + " |0|1",
     S::dsBrowse,
     "a",
     "edit",
     ""},
    {"filter during unchanged change drops it",
     Start::ThreeTasks,
     {change, filterLevel(2)},
     kThree,
     S::dsBrowse,
     "a",
     "edit",
     ""},
    {"delete in empty filtered view",
     Start::ThreeTasks,
     {filterLevel(1), remove},
     kThree,
     S::dsBrowse,
     "-",
     "browse",
     kEmpty},
    {"filter on closed table is quiet",
     Start::Closed,
     {filterLevel(1)},
     "",
     S::dsInactive,
     "-",
     "browse",
     ""},
};

// A row's name in test names: its description in camel case ("add, type, save" is AddTypeSave).
std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    // GoogleTest accepts only letters, digits and underscores here and needs unique names, so two
    // descriptions in one table must not differ only in punctuation.
    std::string name;
    bool wordStart = true;
    for (const char c : std::string_view(info.param.name)) {
        // The cast is needed because isalnum and toupper are undefined for negative char values.
        const bool alphanumeric = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (alphanumeric)
            name += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        // Stays true through a run of separators, so the comma and space in "type, save" produce
        // one capital: TypeSave.
        wordStart = !alphanumeric;
    }
    return name;
}

// A separate class from the one for classification and filters gives each table its own suite
// name; both run the same check().
class EditingWorkflow : public CommandsTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(EditingWorkflow, Scenario) {
    check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Commands, EditingWorkflow, ::testing::ValuesIn(editingScenarios),
                         scenarioName);

class ClassificationAndFilters : public CommandsTest,
                                 public ::testing::WithParamInterface<Scenario> {};

TEST_P(ClassificationAndFilters, Scenario) {
    check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Commands, ClassificationAndFilters,
                         ::testing::ValuesIn(classificationScenarios), scenarioName);

TEST_F(CommandsTest, FlagsAreSetInTheirFixedOrderBeforeTheTableOperation) {
    TTable table;
    RecordedFlags flags;
    prepare(table, Start::Closed);
    // The closed table makes the operation throw, so seven recorded flags prove they were set
    // before the table was touched.
    EXPECT_THROW(addTask(flags, table), Error);
    EXPECT_EQ(flags.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Without this, the calls recorded by addTask would hide whether the next two commands touch
    // the flags.
    flags.order.clear();
    EXPECT_THROW(setLevel(table, 1), Error);
    filterByLevel(table, 1);
    EXPECT_TRUE(flags.order.empty()) << "classification and filters leave the toolbar alone";
}

// The engine refuses the post while another program holds the write lock.
class LockedPostTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        // The lock is held until unlock(): waiting the window's 3 s for it would only be slow.
        m_table.setBusyTimeout(std::chrono::milliseconds(10));
        prepare(m_table, Start::ThreeTasks);
    }
    // BEGIN IMMEDIATE takes SQLite's write lock straight away, without writing anything. Commands
    // that must succeed in storing something have to run before this.
    void lock() { m_other.emplace(m_file), m_other->exec("BEGIN IMMEDIATE"); }
    // Needs a preceding lock(), since m_other is empty until then. The commit has no changes to
    // store and only releases the lock.
    void unlock() { m_other->exec("COMMIT"); }
    // Each call wraps the same table and flags, so pending edits and the toolbar state carry over
    // to the next call. Returns "" when the command succeeds.
    std::string tryTo(const Command& command) {
        World world{m_table, m_flags};
        return run(world, {command});
    }

    TTable m_table;
    RecordedFlags m_flags;
    std::optional<RawDb> m_other;
};

TEST_F(LockedPostTest, FailedPostOfNewTaskThenDeleteDropsItAndDeletesNothing) {
    tryTo(add);
    lock();
    EXPECT_THAT(tryTo(save), ::testing::StartsWith("database is locked"));
    EXPECT_EQ(m_table.State(), S::dsInsert);
    // The flags are back in browse although the post failed and the record is still being
    // inserted; the following delete has to cope with that mismatch.
    EXPECT_EQ(m_flags.mode(), "browse");
    unlock();
    EXPECT_EQ(tryTo(remove), "");
    EXPECT_EQ(m_table.State(), S::dsBrowse);
    // The delete was spent on the unsaved record, so the three stored tasks remain.
    EXPECT_EQ(storedTasks(), kThree);
}

TEST_F(LockedPostTest, FailedPostOfChangeThenChangeResumesAndSaveStores) {
    tryTo(change);
    tryTo(setLevelTo(1)); // stores at once
    tryTo(type("edited"));
    // Locked only now, because the level change above must reach the file; it is the 1 in the
    // final "edited|1|1".
    lock();
    EXPECT_THAT(tryTo(save), ::testing::StartsWith("database is locked"));
    unlock();
    EXPECT_EQ(tryTo(change), "");
    EXPECT_EQ(m_flags.mode(), "edit");
    EXPECT_EQ(m_table.Kvex().AsString(), "edited") << "the pending values survive";
    EXPECT_EQ(tryTo(save), "");
    EXPECT_EQ(storedTasks(), "edited|1|1 b|3|7 c|3|8");
}

TEST_F(LockedPostTest, FailedPostThenAddPostsPendingFirstAndStopsIfThatFails) {
    tryTo(add);
    lock();
    tryTo(save);
    EXPECT_THAT(tryTo(add), ::testing::StartsWith("database is locked"))
        << "no new record is started";
    EXPECT_EQ(m_table.Level().AsString(), "0");
    unlock();
    // With the lock gone, this call stores the pending record as " |0|1" and then starts another,
    // so the state is insert again with just one new task in the file.
    EXPECT_EQ(tryTo(add), "");
    EXPECT_EQ(storedTasks(), kThree + " |0|1");
    EXPECT_EQ(m_table.State(), S::dsInsert);
}

// Unlike the unsaved new task, the pending record here belongs to a stored one, so delete discards
// the edit and removes "a" itself.
TEST_F(LockedPostTest, FailedPostOfChangeThenDeleteRemovesTheTask) {
    tryTo(change);
    tryTo(type("x"));
    lock();
    tryTo(save);
    unlock();
    EXPECT_EQ(tryTo(remove), "");
    EXPECT_EQ(storedTasks(), "b|3|7 c|3|8");
}

TEST_F(LockedPostTest, FilterWhosePendingChangeCannotBeStoredLeavesFilterAsItWas) {
    tryTo(change);
    tryTo(type("x"));
    lock();
    EXPECT_THAT(tryTo(filterLevel(3)), ::testing::StartsWith("database is locked"));
    unlock();
    // The pending change is posted before the filter is applied, so a failed post leaves the view
    // unfiltered and the record still in edit.
    EXPECT_FALSE(m_table.Filtered());
    EXPECT_EQ(m_table.State(), S::dsEdit);
}

} // namespace
