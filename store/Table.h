#pragma once

#include "store/Database.h"
#include "store/MemoryStream.h"
#include "store/NamedFile.h"
#include "store/TaskRows.h"
#include "store/TaskSql.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace kordemon {

class TTable;
class TField;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// How a data-bound view follows the table. The table calls every registered link; a view that
// holds edits of its own hands them to the record in updateRecord() before the record is stored.
class DataLink {
public:
    virtual ~DataLink() = default;
    // The whole record changed: open, close, move, refresh, insert, edit, post, cancel, delete.
    virtual void recordChanged() {}
    // One field of the pending record was written.
    virtual void fieldChanged(const TField& /*field*/) {}
    // The record state, BOF/EOF or CanModify may have changed.
    virtual void stateChanged() {}
    // The record is about to be stored: hand pending edits over now.
    virtual void updateRecord() {}
};

// One field component, bound by name to a column of the task table. Reads never raise: an empty
// field, an empty view and a closed table read as 0 and "".
class TField {
public:
    TField(TTable& table, task::Field field);

    const std::string& FieldName() const { return m_fieldName; }
    bool IsNull() const;

    int AsInteger() const;
    void setAsInteger(int value);
    // Decimal text for integers (empty for an empty field); the stored bytes for memo and graphic.
    std::string AsString() const;
    // The stored bytes without a copy; valid until the record or the field changes.
    std::string_view AsBytes() const;
    void setAsString(std::string_view value);

    // Blob operations (memo and graphic fields).
    void LoadFromFile(const std::string& fileName);
    // A file replaced by the save is first handed to setAside (see writeNamedFile).
    void SaveToFile(const std::string& fileName, const SetAside& setAside = {}) const;
    void LoadFromStream(TMemoryStream& stream);
    void SaveToStream(TMemoryStream& stream) const;

private:
    TTable& m_table;
    std::string m_fieldName;
    FieldKind m_kind;
    task::Field m_index;
};

// The task table component: record states, a cursor over the records in ID order, the filter,
// the fields and the data links, over one SQLite file. One record is read per move; the picture
// is read only when asked for.
class TTable {
public:
    explicit TTable(std::string name = "Table1");
    ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    void setTableName(std::string tableName) { m_tableName = std::move(tableName); }
    const std::string& TableName() const { return m_tableName; }
    // The absolute path of the open file; empty while closed.
    const std::string& FilePath() const { return m_filePath; }

    void Open();
    void Close();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    int RecordCount();

    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();

    void First();
    void Prior();
    void Next();
    void Last();
    void Refresh();
    // Goes to the record with this ID, as a search by key does, whatever the filter; false, with
    // the cursor where it was, when the table holds none.
    bool Locate(std::int64_t id);

    bool BOF() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool CanModify() const { return Active() && m_canModify; }
    bool IsEmpty() const;
    bool Modified() const { return m_modified; }
    TDataSetState State() const { return m_state; }
    // A record is pending: its fields may be written, and Post or Cancel ends it.
    bool Editing() const {
        return m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert;
    }

    void setFilter(const std::string& condition);
    const std::string& Filter() const { return m_filterText; }
    void setFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }

    TField& ID() { return *m_fields[task::kID]; }
    TField& Kvex() { return *m_fields[task::kKvex]; }
    TField& Level() { return *m_fields[task::kLevel]; }
    TField& Dec() { return *m_fields[task::kDec]; }
    TField& Pr() { return *m_fields[task::kPr]; }

    void addLink(DataLink* link);
    void removeLink(DataLink* link);

    // How long a write waits for another program's lock; takes effect at once and at Open.
    void setBusyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds busyTimeout() const { return m_busyTimeout; }
    // The longest any one statement may run before it is stopped with an error.
    void setStatementTimeLimit(std::chrono::milliseconds limit);
    // Whether the path names the open table's file or one of the files the engine keeps beside
    // it, however it is spelled or linked; false while closed.
    bool ownsFile(const std::string& path) const;

private:
    friend class TField;
    using Value = task::Value;
    struct Record;
    enum class Direction { First, Last, After, Before };

    [[noreturn]] void raise(std::string_view text) const;
    [[noreturn]] void raiseEngine(int rc) const;
    std::optional<std::string> explained(int rc) const;
    std::string withFile(std::string text) const;
    void checkActive() const;
    void checkEditing() const;
    void checkCanModify() const;

    void openDatabase();
    void checkTable();
    std::optional<task::Condition> recordedCondition() const;
    bool ownsFile(const struct stat& info) const;
    std::vector<std::string> ownFileNames() const;

    static std::unique_ptr<Record> recordOf(std::optional<task::Row> row);
    static std::unique_ptr<Record> fetch(task::TaskRows& rows, Direction direction,
                                         std::int64_t fromId = 0);
    std::unique_ptr<Record> fetchById(std::int64_t id) const;
    void show(std::unique_ptr<Record> record, bool bof, bool eof);
    void showFirst();
    static bool sameValue(task::Field field, const Value& a, const Value& b);
    static Value pictureValue(std::string bytes);
    void checkAndKeepStored(const Record& pending) const;
    std::unique_ptr<Record> store(const Record& record, const std::vector<task::Field>& fields);
    void storePending();
    std::optional<task::Condition> parseCondition(const std::string& text) const;
    void applyFilter(std::string text, bool filtered);
    void removeCurrent();
    void notifyRecord();
    void notifyState();
    void notifyField(const TField& field);

    Record* buffer() const;
    std::string readPicture(std::int64_t id) const;
    const Value& value(task::Field index) const;
    void writeValue(task::Field index, Value value);

    std::string m_name;
    std::string m_tableName = "Kvex.db";
    std::string m_filePath;
    std::string m_resolvedPath;
    std::uint64_t m_fileDevice = 0;
    std::uint64_t m_fileInode = 0;
    std::optional<Database> m_database;
    std::chrono::milliseconds m_busyTimeout{Database::defaultBusyTimeout};
    std::chrono::milliseconds m_statementTimeLimit{5000};
    std::unique_ptr<task::TaskRows> m_rows;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::unique_ptr<Record> m_current;
    std::unique_ptr<Record> m_pending;
    TDataSetState m_state = TDataSetState::dsInactive;
    bool m_bof = true;
    bool m_eof = true;
    bool m_canModify = false;
    bool m_modified = false;
    std::string m_filterText;
    bool m_filtered = false;
    std::vector<DataLink*> m_links;
};

} // namespace kordemon
