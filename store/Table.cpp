#include "store/Table.h"

#include "store/LeftoverJournal.h"

#include "store/Error.h"
#include "store/NamedFile.h"
#include "store/Statement.h"
#include "store/Texts.h"
#include "store/Trash.h"

#include <sqlite3.h>

#include <array>
#include <functional>

// The cursor over the task records and the record states: moves, editing, storing, the filter
// and the data links.
namespace kordemon {

using namespace task;

struct TTable::Record {
    std::int64_t id = 0;
    bool stored = false;
    std::array<Value, kFieldCount> values{};
    bool decLoaded = false;
    std::array<bool, kFieldCount> written{};
};

struct TTable::Statements {
    PreparedStatement first, last, after, before, byId, picture, count;
    std::optional<Condition> condition; // bound into the moves
};

// ---------------------------------------------------------------------------------------------
// TTable: errors and state checks

TTable::TTable(std::string name)
    : m_name(std::move(name)) {
    for (const FieldRow& row : kFields)
        m_fields.push_back(std::make_unique<TField>(*this, row.field));
}

TTable::~TTable() {
    m_links.clear();
    Close();
}

void TTable::raise(std::string_view text) const {
    throw Error(m_name + ": " + std::string(text));
}

// The engine's text, the system's reason where there is one, and the file concerned, one per line.
std::string TTable::engineMessage(int rc) const {
    std::string text;
    if (rc == SQLITE_NOTFOUND)
        text = texts::recordDeleted;
    else if ((rc & 0xff) == SQLITE_INTERRUPT)
        text = fillIn(texts::statementStopped, {std::to_string(m_statementTimeLimit.count())});
    else if (const auto journal = (rc & 0xff) == SQLITE_READONLY && !m_resolvedPath.empty()
                                      ? leftoverJournalCause(m_resolvedPath)
                                      : std::nullopt)
        text = *journal;
    else
        text = engineFailureText(m_db, rc);
    return withFile(std::move(text));
}

std::string TTable::withFile(std::string text) const {
    if (!m_filePath.empty())
        text += "\n" + m_filePath;
    return text;
}

void TTable::raiseEngine(int rc) const {
    throw Error(engineMessage(rc));
}

void TTable::checkActive() const {
    if (!Active())
        raise(texts::closedDataset);
}

void TTable::checkEditing() const {
    if (!Editing())
        raise(texts::notEditing);
}

void TTable::checkCanModify() const {
    if (!m_canModify)
        raise(texts::readOnlyDataset);
}

bool TTable::IsEmpty() const {
    return Active() && m_state == TDataSetState::dsBrowse && !m_current;
}

void TTable::setBusyTimeout(std::chrono::milliseconds timeout) {
    m_busyTimeout = timeout;
    if (m_db)
        sqlite3_busy_timeout(m_db, static_cast<int>(timeout.count()));
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

// Everything is checked and the first record read before the table counts as open, so a failure
// leaves it closed with nothing written.
void TTable::Open() {
    if (Active())
        return;
    std::unique_ptr<Statements> statements;
    std::unique_ptr<Record> first;
    try {
        openDatabase();
        checkTable();
        statements = prepareStatements(recordedCondition());
        first = fetch(*statements, Direction::First);
    } catch (...) {
        statements.reset();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        m_filePath.clear();
        m_resolvedPath.clear();
        throw;
    }
    m_statements = std::move(statements);
    m_state = TDataSetState::dsBrowse;
    const bool found = first != nullptr;
    show(std::move(first), true, !found);
}

std::optional<Condition> TTable::recordedCondition() const {
    return m_filtered ? parseCondition(m_filterText) : std::nullopt;
}

// Prepares the statements of every move with the condition bound in; the statements own it.
std::unique_ptr<TTable::Statements>
TTable::prepareStatements(std::optional<Condition> condition) const {
    auto statements = std::make_unique<Statements>();
    const CursorSql sql = cursorSql(condition);
    const auto prepare = [&](const std::string& text) {
        sqlite3_stmt* raw = nullptr;
        const int rc =
            sqlite3_prepare_v3(m_db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK)
            raiseEngine(rc);
        return PreparedStatement(raw);
    };
    statements->first = prepare(sql.first);
    statements->last = prepare(sql.last);
    statements->after = prepare(sql.after);
    statements->before = prepare(sql.before);
    statements->byId = prepare(sql.byId);
    statements->picture = prepare(sql.picture);
    statements->count = prepare(sql.count);
    statements->condition = std::move(condition);
    return statements;
}

void TTable::Close() {
    if (!Active())
        return;
    m_pending.reset();
    m_current.reset();
    m_statements.reset();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_filePath.clear();
    m_resolvedPath.clear();
    m_state = TDataSetState::dsInactive;
    m_bof = m_eof = true;
    m_modified = false;
    notifyRecord();
    notifyState();
}

int TTable::RecordCount() {
    checkActive();
    sqlite3_stmt* statement = m_statements->count.get();
    StatementUse use(statement);
    if (step(statement) != SQLITE_ROW)
        return -1;
    return static_cast<int>(sqlite3_column_int64(statement, 0));
}

// ---------------------------------------------------------------------------------------------
// Engine calls, each bounded in time

int TTable::step(sqlite3_stmt* statement) const {
    m_deadline = std::chrono::steady_clock::now() + m_statementTimeLimit;
    return sqlite3_step(statement);
}

int TTable::exec(const char* sql) const {
    m_deadline = std::chrono::steady_clock::now() + m_statementTimeLimit;
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reading records

// Reads one record in the given direction; null when there is none. Nothing of the table changes.
std::unique_ptr<TTable::Record> TTable::fetch(const Statements& statements, Direction direction,
                                              std::int64_t fromId) const {
    sqlite3_stmt* statement = nullptr;
    switch (direction) {
    case Direction::First:
        statement = statements.first.get();
        break;
    case Direction::Last:
        statement = statements.last.get();
        break;
    case Direction::After:
        statement = statements.after.get();
        break;
    case Direction::Before:
        statement = statements.before.get();
        break;
    }
    StatementUse use(statement);
    if (direction == Direction::After || direction == Direction::Before)
        sqlite3_bind_int64(statement, 1, fromId);
    if (statements.condition)
        sqlite3_bind_int64(statement, 2, statements.condition->value);
    return readRow(statement);
}

// Reads the record with this key whether or not it passes the filter.
std::unique_ptr<TTable::Record> TTable::fetchById(std::int64_t id) const {
    sqlite3_stmt* statement = m_statements->byId.get();
    StatementUse use(statement);
    sqlite3_bind_int64(statement, 1, id);
    return readRow(statement);
}

std::unique_ptr<TTable::Record> TTable::readRow(sqlite3_stmt* statement) const {
    const int rc = step(statement);
    if (rc == SQLITE_DONE)
        return nullptr;
    if (rc != SQLITE_ROW)
        raiseEngine(rc);
    auto record = std::make_unique<Record>();
    record->id = sqlite3_column_int64(statement, 0);
    record->stored = true;
    const auto read = [&](int column, Field field) {
        Value& value = record->values[field];
        value.null = sqlite3_column_type(statement, column) == SQLITE_NULL;
        if (value.null)
            return;
        if (kFields[field].integerFamily) {
            value.integer = sqlite3_column_int64(statement, column);
        } else {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            value.bytes.assign(bytes ? bytes : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
    };
    int column = 0;
    for (Field field : recordColumns())
        read(column++, field);
    return record;
}

// Makes the record current once everything that could fail has succeeded.
void TTable::show(std::unique_ptr<Record> record, bool bof, bool eof) {
    m_current = std::move(record);
    m_bof = bof;
    m_eof = eof;
    notifyRecord();
    notifyState();
}

void TTable::showFirst() {
    auto first = fetch(*m_statements, Direction::First);
    const bool found = first != nullptr;
    show(std::move(first), true, !found);
}

TTable::Record* TTable::buffer() const {
    if (Editing())
        return m_pending.get();
    if (m_state == TDataSetState::dsBrowse)
        return m_current.get();
    return nullptr;
}

const TTable::Value& TTable::value(Field index) const {
    static const Value empty;
    Record* record = buffer();
    if (!record)
        return empty;
    if (index == kDec && !record->decLoaded) {
        if (record->stored && !record->written[kDec])
            record->values[kDec] = pictureValue(readPicture(record->id));
        record->decLoaded = true;
    }
    return record->values[index];
}

// An empty picture reads as an empty field, however it is stored.
TTable::Value TTable::pictureValue(std::string bytes) {
    return {bytes.empty(), 0, std::move(bytes)};
}

// Reads the picture straight from the engine's pages into its buffer, in one read transaction.
std::string TTable::readPicture(std::int64_t id) const {
    std::string bytes;
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    if (ownTransaction)
        exec("BEGIN");
    int rc = SQLITE_OK;
    {
        sqlite3_stmt* statement = m_statements->picture.get();
        StatementUse use(statement);
        sqlite3_bind_int64(statement, 1, id);
        rc = step(statement);
        if (rc == SQLITE_ROW) {
            const std::string type = sqlText(sqlite3_column_text(statement, 1));
            const sqlite3_int64 rowid = sqlite3_column_int64(statement, 0);
            rc = SQLITE_OK;
            if (type == "blob" || type == "text")
                rc = readBlob(rowid, bytes);
            else
                readConverted(statement, bytes);
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    const std::string message = rc == SQLITE_OK ? std::string() : engineMessage(rc);
    if (ownTransaction)
        exec("COMMIT");
    if (!message.empty())
        throw Error(message);
    return bytes;
}

int TTable::readBlob(std::int64_t rowid, std::string& bytes) const {
    sqlite3_blob* blob = nullptr;
    int rc = sqlite3_blob_open(m_db, "main", kTable, kFields[kDec].name, rowid, 0, &blob);
    if (rc == SQLITE_OK) {
        bytes.resize(static_cast<std::size_t>(sqlite3_blob_bytes(blob)));
        rc = sqlite3_blob_read(blob, bytes.data(), sqlite3_blob_bytes(blob), 0);
    }
    sqlite3_blob_close(blob);
    return rc;
}

// A number stored in the picture column reads as its text, as the engine converts it.
void TTable::readConverted(sqlite3_stmt* statement, std::string& bytes) const {
    if (sqlite3_column_type(statement, 2) == SQLITE_NULL)
        return;
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 2));
    bytes.assign(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)));
}

void TTable::writeValue(Field index, Value value) {
    checkEditing();
    if (index == kID)
        raise(fillIn(texts::fieldReadOnly, {kFields[kID].name}));
    m_pending->values[index] = std::move(value);
    m_pending->written[index] = true;
    if (index == kDec)
        m_pending->decLoaded = true;
    m_modified = true;
    notifyField(*m_fields[index]);
}

// ---------------------------------------------------------------------------------------------
// Moves: each reads the new record first and changes the cursor only when the read succeeded.

void TTable::First() {
    CheckBrowseMode();
    showFirst();
}

void TTable::Last() {
    CheckBrowseMode();
    auto last = fetch(*m_statements, Direction::Last);
    const bool found = last != nullptr;
    show(std::move(last), !found, true);
}

void TTable::Next() {
    CheckBrowseMode();
    if (!m_current)
        return;
    if (auto next = fetch(*m_statements, Direction::After, m_current->id)) {
        show(std::move(next), false, false);
        return;
    }
    m_bof = false;
    m_eof = true;
    notifyState();
}

void TTable::Prior() {
    CheckBrowseMode();
    if (!m_current)
        return;
    if (auto prior = fetch(*m_statements, Direction::Before, m_current->id)) {
        show(std::move(prior), false, false);
        return;
    }
    m_bof = true;
    m_eof = false;
    notifyState();
}

void TTable::Refresh() {
    CheckBrowseMode();
    if (!m_current) {
        showFirst();
        return;
    }
    const std::int64_t id = m_current->id;
    auto record = fetchById(id);
    if (!record)
        record = fetch(*m_statements, Direction::After, id);
    if (!record)
        record = fetch(*m_statements, Direction::Before, id);
    const bool found = record != nullptr;
    show(std::move(record), found ? m_bof : true, found ? m_eof : true);
}

bool TTable::Locate(std::int64_t id) {
    CheckBrowseMode();
    auto record = fetchById(id);
    if (!record)
        return false;
    show(std::move(record), false, false);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Editing

void TTable::Insert() {
    CheckBrowseMode();
    checkCanModify();
    m_pending = std::make_unique<Record>();
    m_pending->decLoaded = true;
    m_state = TDataSetState::dsInsert;
    m_modified = false;
    notifyRecord();
    notifyState();
}

void TTable::Edit() {
    if (Editing())
        return;
    if (!Active() || !m_current) {
        Insert();
        return;
    }
    checkCanModify();
    // The record as read, picture included, is what storing compares the file against.
    value(kDec);
    m_pending = std::make_unique<Record>(*m_current);
    m_state = TDataSetState::dsEdit;
    m_modified = false;
    notifyRecord();
    notifyState();
}

void TTable::Post() {
    checkEditing();
    for (DataLink* link : std::vector<DataLink*>(m_links))
        link->updateRecord();
    storePending();
}

void TTable::Cancel() {
    if (!Editing())
        return;
    m_pending.reset();
    m_state = TDataSetState::dsBrowse;
    m_modified = false;
    notifyRecord();
    notifyState();
}

void TTable::CheckBrowseMode() {
    checkActive();
    if (m_state == TDataSetState::dsBrowse)
        return;
    for (DataLink* link : std::vector<DataLink*>(m_links))
        link->updateRecord();
    if (m_modified)
        storePending();
    else
        Cancel();
}

// A read-only table is refused by the engine itself; the component's read-only error belongs to
// Insert and Edit alone.
void TTable::Delete() {
    checkActive();
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (!m_current)
        raise(texts::emptyDataset);
    removeCurrent();
}

// Runs one write as one immediate transaction, then beforeCommit inside it (reads that the
// outcome depends on), so once COMMIT succeeds nothing is left that could fail. On failure nothing
// of it remains and the engine's error is raised. Gives back the search index's note of the
// write, for the caller to complete with the task it changed.
search::WriteNote TTable::writeInTransaction(const std::function<int()>& work,
                                             const std::function<void()>& beforeCommit) {
    int rc = exec("BEGIN IMMEDIATE");
    std::string message;
    try {
        const search::WriteNote note(m_db);
        if (rc == SQLITE_OK)
            rc = work();
        if (rc == SQLITE_OK && beforeCommit)
            beforeCommit();
        if (rc == SQLITE_OK)
            rc = exec("COMMIT");
        if (rc == SQLITE_OK)
            return note;
        message = engineMessage(rc);
    } catch (...) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw Error(message);
}

void TTable::bindValue(sqlite3_stmt* statement, int place, Field field, const Value& value) const {
    if (value.null)
        sqlite3_bind_null(statement, place);
    else if (kFields[field].integerFamily)
        sqlite3_bind_int64(statement, place, value.integer);
    else if (field == kKvex)
        sqlite3_bind_text64(statement, place, value.bytes.data(), value.bytes.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
    else
        sqlite3_bind_blob64(statement, place, value.bytes.data(), value.bytes.size(),
                            SQLITE_STATIC);
}

bool TTable::sameValue(Field field, const Value& a, const Value& b) {
    if (a.null || b.null)
        return a.null == b.null;
    return kFields[field].integerFamily ? a.integer == b.integer : a.bytes == b.bytes;
}

// Inside the write transaction: the stored record must still be the one the edit started from,
// else another program's save would be overwritten unseen. When the wording or the picture is
// about to change, the stored version goes to the trash first.
int TTable::checkAndKeepStored(const Record& pending) const {
    std::unique_ptr<Record> stored = fetchById(pending.id);
    if (!stored)
        return SQLITE_NOTFOUND;
    stored->values[kDec] = pictureValue(readPicture(pending.id));
    for (const FieldRow& row : kFields)
        if (!sameValue(row.field, stored->values[row.field], m_current->values[row.field]))
            throw Error(withFile(texts::recordChanged));
    const auto replaces = [&](Field field) {
        return pending.written[field] &&
               !sameValue(field, pending.values[field], stored->values[field]);
    };
    if (replaces(kKvex) || replaces(kDec))
        return trash::keepPreviousVersion(m_db, pending.id);
    return SQLITE_OK;
}

// Stores the pending record, writing only the fields that were written, so the other bytes of a
// task stay exactly as stored, and reads it back in the same transaction. On failure the pending
// record stays as it was; a record that another program changed or deleted is such a failure.
void TTable::storePending() {
    const Record& record = *m_pending;
    const bool inserting = m_state == TDataSetState::dsInsert;
    std::vector<Field> fields;
    for (const FieldRow& row : kFields)
        if (record.written[row.field])
            fields.push_back(row.field);

    std::unique_ptr<Record> stored;
    if (inserting || !fields.empty()) {
        std::int64_t id = record.id;
        const std::string sql = inserting ? insertSql(fields) : updateSql(fields);
        writeInTransaction(
            [&] {
                if (!inserting) {
                    if (const int rc = checkAndKeepStored(record); rc != SQLITE_OK)
                        return rc;
                }
                sqlite3_stmt* raw = nullptr;
                int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr);
                const PreparedStatement statement(raw);
                if (rc != SQLITE_OK)
                    return rc;
                int place = 1;
                for (Field field : fields)
                    bindValue(raw, place++, field, record.values[field]);
                if (!inserting)
                    sqlite3_bind_int64(raw, place, record.id);
                rc = step(raw);
                if (rc != SQLITE_DONE)
                    return rc;
                if (inserting)
                    id = sqlite3_last_insert_rowid(m_db);
                else if (sqlite3_changes(m_db) == 0)
                    return SQLITE_NOTFOUND;
                return SQLITE_OK;
            },
            [&] { stored = fetchById(id); })
            .committed({id});
    } else {
        stored = fetchById(record.id);
    }
    if (!stored)
        raiseEngine(SQLITE_NOTFOUND);
    m_pending.reset();
    m_state = TDataSetState::dsBrowse;
    m_modified = false;
    show(std::move(stored), false, false);
}

// Deletes the current record at once; the next record in view becomes current, else the one
// before it, else none.
void TTable::removeCurrent() {
    const std::int64_t id = m_current->id;
    // The copy into the trash and the delete commit together: a task is always in one of the two
    // tables.
    const auto deleteRecord = [&] { return trash::moveToTrash(m_db, id); };
    std::unique_ptr<Record> next;
    std::unique_ptr<Record> prior;
    writeInTransaction(deleteRecord, [&] {
        next = fetch(*m_statements, Direction::After, id);
        if (!next)
            prior = fetch(*m_statements, Direction::Before, id);
    }).committed({id});
    m_pending.reset();
    m_state = TDataSetState::dsBrowse;
    m_modified = false;
    if (next)
        show(std::move(next), false, false);
    else if (prior)
        show(std::move(prior), false, true);
    else
        show(nullptr, true, true);
}

// ---------------------------------------------------------------------------------------------
// Filter

std::optional<Condition> TTable::parseCondition(const std::string& text) const {
    const ParsedFilter parsed = parseFilter(text);
    if (parsed.verdict == FilterVerdict::Refused)
        raise(fillIn(texts::unsupportedFilter, {text}));
    if (parsed.verdict == FilterVerdict::Blank)
        return std::nullopt;
    return parsed.condition;
}

// The new statements and the first record they show are ready before anything of the table
// changes, so a refused condition or a failed read leaves the filter as it was.
void TTable::applyFilter(std::string text, bool filtered) {
    auto condition = filtered ? parseCondition(text) : std::nullopt;
    auto statements = prepareStatements(std::move(condition));
    auto first = fetch(*statements, Direction::First);
    m_statements = std::move(statements);
    m_filterText = std::move(text);
    m_filtered = filtered;
    const bool found = first != nullptr;
    show(std::move(first), true, !found);
}

void TTable::setFilter(const std::string& condition) {
    if (!Active()) {
        m_filterText = condition;
        return;
    }
    CheckBrowseMode();
    if (condition == m_filterText)
        return;
    if (!m_filtered) {
        parseCondition(condition);
        m_filterText = condition;
        return;
    }
    applyFilter(condition, true);
}

void TTable::setFiltered(bool filtered) {
    if (!Active()) {
        m_filtered = filtered;
        return;
    }
    CheckBrowseMode();
    applyFilter(m_filterText, filtered);
}

// ---------------------------------------------------------------------------------------------
// Data links

void TTable::addLink(DataLink* link) {
    m_links.push_back(link);
}

void TTable::removeLink(DataLink* link) {
    std::erase(m_links, link);
}

void TTable::notifyRecord() {
    for (DataLink* link : std::vector<DataLink*>(m_links))
        link->recordChanged();
}

void TTable::notifyState() {
    for (DataLink* link : std::vector<DataLink*>(m_links))
        link->stateChanged();
}

void TTable::notifyField(const TField& field) {
    for (DataLink* link : std::vector<DataLink*>(m_links))
        link->fieldChanged(field);
}

} // namespace kordemon
