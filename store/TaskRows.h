#pragma once

#include "store/Database.h"
#include "store/TaskFields.h"
#include "store/TaskSql.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kordemon {
class Statement;
}

// The task table's rows as the table component reads and writes them, over one connection.
namespace kordemon::task {

// A field's value: an integer for the integer family, the stored bytes for the others.
struct Value {
    bool null = true;
    std::int64_t integer = 0;
    std::string bytes;
};
using Values = std::array<Value, kFieldCount>;

// A task as one read gives it: every field read with the record, not the picture.
struct Row {
    std::int64_t id = 0;
    Values values{};
};

// The cursor's moves in ID order under an optional condition, a read by key, the picture straight
// from the engine's pages, and the statements that store a task's written fields. The statements
// are prepared once, when made; every failure is raised as the connection's Error.
class TaskRows {
public:
    TaskRows(Database& database, std::optional<Condition> condition);
    ~TaskRows();
    TaskRows(const TaskRows&) = delete;
    TaskRows& operator=(const TaskRows&) = delete;

    const std::optional<Condition>& condition() const { return m_condition; }

    std::optional<Row> first();
    std::optional<Row> last();
    std::optional<Row> after(std::int64_t id);
    std::optional<Row> before(std::int64_t id);
    // The task with this key, whatever the condition.
    std::optional<Row> byId(std::int64_t id);
    // The picture's bytes, in one read transaction; none when the task has none or is gone.
    std::optional<std::string> picture(std::int64_t id);
    // How many tasks the table holds, whatever the condition; none when the engine cannot tell.
    std::optional<std::int64_t> count();

    // Inside the caller's write transaction: stores the given fields of a new task and returns
    // its key.
    std::int64_t insert(const Values& values, const std::vector<Field>& fields);
    // Inside the caller's write transaction: stores the given fields of the task with this key;
    // false when no task has it.
    bool update(std::int64_t id, const Values& values, const std::vector<Field>& fields);

private:
    struct Statements;
    std::optional<Row> move(Statement& statement, std::optional<std::int64_t> fromId);
    std::optional<Row> readRow(Statement& statement);
    std::optional<std::string> readPicture(std::int64_t id);
    std::string readBlob(std::int64_t rowid);
    static void bindValue(Statement& statement, int place, Field field, const Value& value);

    Database& m_database;
    std::optional<Condition> m_condition;
    std::unique_ptr<Statements> m_statements;
};

} // namespace kordemon::task
