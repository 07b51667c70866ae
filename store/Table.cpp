#include "store/Table.h"

#include "store/LeftoverJournal.h"

#include "store/Error.h"
#include "store/Texts.h"
#include "store/Trash.h"

#include <sqlite3.h>

#include <array>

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

// The component's own words for a record another program deleted, and a leftover journal named
// as the cause when the engine cannot write; else the connection says what the engine said.
std::optional<std::string> TTable::explained(int rc) const {
    if (rc == SQLITE_NOTFOUND)
        return texts::recordDeleted;
    if ((rc & 0xff) == SQLITE_READONLY && !m_resolvedPath.empty())
        return leftoverJournalCause(m_resolvedPath);
    return std::nullopt;
}

std::string TTable::withFile(std::string text) const {
    if (!m_filePath.empty())
        text += "\n" + m_filePath;
    return text;
}

void TTable::raiseEngine(int rc) const {
    m_database->fail(rc);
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
    if (m_database)
        m_database->setBusyTimeout(timeout);
}

void TTable::setStatementTimeLimit(std::chrono::milliseconds limit) {
    m_statementTimeLimit = limit;
    if (m_database)
        m_database->limitStatementTime(limit);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

// Everything is checked and the first record read before the table counts as open, so a failure
// leaves it closed with nothing written.
void TTable::Open() {
    if (Active())
        return;
    std::unique_ptr<TaskRows> rows;
    std::unique_ptr<Record> first;
    try {
        openDatabase();
        checkTable();
        rows = std::make_unique<TaskRows>(*m_database, recordedCondition());
        first = fetch(*rows, Direction::First);
    } catch (...) {
        rows.reset();
        m_database.reset();
        m_filePath.clear();
        m_resolvedPath.clear();
        throw;
    }
    m_rows = std::move(rows);
    m_state = TDataSetState::dsBrowse;
    const bool found = first != nullptr;
    show(std::move(first), true, !found);
}

std::optional<Condition> TTable::recordedCondition() const {
    return m_filtered ? parseCondition(m_filterText) : std::nullopt;
}

void TTable::Close() {
    if (!Active())
        return;
    m_pending.reset();
    m_current.reset();
    m_rows.reset();
    m_database.reset();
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
    return static_cast<int>(m_rows->count().value_or(-1));
}

// ---------------------------------------------------------------------------------------------
// Reading records

std::unique_ptr<TTable::Record> TTable::recordOf(std::optional<Row> row) {
    if (!row)
        return nullptr;
    auto record = std::make_unique<Record>();
    record->id = row->id;
    record->stored = true;
    record->values = std::move(row->values);
    return record;
}

// Reads one record in the given direction; null when there is none. Nothing of the table changes.
std::unique_ptr<TTable::Record> TTable::fetch(TaskRows& rows, Direction direction,
                                              std::int64_t fromId) {
    switch (direction) {
    case Direction::First:
        return recordOf(rows.first());
    case Direction::Last:
        return recordOf(rows.last());
    case Direction::After:
        return recordOf(rows.after(fromId));
    case Direction::Before:
        return recordOf(rows.before(fromId));
    }
    return nullptr;
}

// Reads the record with this key whether or not it passes the filter.
std::unique_ptr<TTable::Record> TTable::fetchById(std::int64_t id) const {
    return recordOf(m_rows->byId(id));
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
    auto first = fetch(*m_rows, Direction::First);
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

std::string TTable::readPicture(std::int64_t id) const {
    return m_rows->picture(id).value_or(std::string());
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
    auto last = fetch(*m_rows, Direction::Last);
    const bool found = last != nullptr;
    show(std::move(last), !found, true);
}

void TTable::Next() {
    CheckBrowseMode();
    if (!m_current)
        return;
    if (auto next = fetch(*m_rows, Direction::After, m_current->id)) {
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
    if (auto prior = fetch(*m_rows, Direction::Before, m_current->id)) {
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
        record = fetch(*m_rows, Direction::After, id);
    if (!record)
        record = fetch(*m_rows, Direction::Before, id);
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

bool TTable::sameValue(Field field, const Value& a, const Value& b) {
    if (a.null || b.null)
        return a.null == b.null;
    return kFields[field].integerFamily ? a.integer == b.integer : a.bytes == b.bytes;
}

// Inside the write transaction: the stored record must still be the one the edit started from,
// else another program's save would be overwritten unseen. When the wording or the picture is
// about to change, the stored version goes to the trash first.
void TTable::checkAndKeepStored(const Record& pending) const {
    std::unique_ptr<Record> stored = fetchById(pending.id);
    if (!stored)
        raiseEngine(SQLITE_NOTFOUND);
    stored->values[kDec] = pictureValue(readPicture(pending.id));
    for (const FieldRow& row : kFields)
        if (!sameValue(row.field, stored->values[row.field], m_current->values[row.field]))
            throw Error(withFile(texts::recordChanged));
    const auto replaces = [&](Field field) {
        return pending.written[field] &&
               !sameValue(field, pending.values[field], stored->values[field]);
    };
    if (replaces(kKvex) || replaces(kDec))
        m_database->check(trash::keepPreviousVersion(m_database->handle(), pending.id));
}

// Stores the written fields in one write transaction and reads the record back inside it, so once
// the commit succeeds nothing is left that could fail.
std::unique_ptr<TTable::Record> TTable::store(const Record& record,
                                              const std::vector<Field>& fields) {
    WriteTransaction transaction(*m_database);
    std::int64_t id = record.id;
    if (m_state == TDataSetState::dsInsert) {
        id = m_rows->insert(record.values, fields);
    } else {
        checkAndKeepStored(record);
        if (!m_rows->update(id, record.values, fields))
            raiseEngine(SQLITE_NOTFOUND);
    }
    std::unique_ptr<Record> stored = fetchById(id);
    transaction.commit({id});
    return stored;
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

    std::unique_ptr<Record> stored =
        inserting || !fields.empty() ? store(record, fields) : fetchById(record.id);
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
    WriteTransaction transaction(*m_database);
    m_database->check(trash::moveToTrash(m_database->handle(), id));
    std::unique_ptr<Record> next = fetch(*m_rows, Direction::After, id);
    std::unique_ptr<Record> prior = next ? nullptr : fetch(*m_rows, Direction::Before, id);
    transaction.commit({id});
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
    auto rows = std::make_unique<TaskRows>(*m_database, std::move(condition));
    auto first = fetch(*rows, Direction::First);
    m_rows = std::move(rows);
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
