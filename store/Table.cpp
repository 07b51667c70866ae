#include "Table.h"

#include "Error.h"
#include "NamedFile.h"
#include "TextCodec.h"
#include "Texts.h"
#include "Trash.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kordemon {

namespace {

enum FieldIndex { kID, kKvex, kLevel, kDec, kPr, kFieldCount };

struct FieldSpec {
    const char* name;
    FieldKind kind;
    const char* expected; // the kind's name in the type-mismatch error
    bool integerFamily;
};

constexpr std::array<FieldSpec, kFieldCount> kFieldSpecs{{
    {"ID", FieldKind::AutoInc, "AutoInc", true},
    {"Kvex", FieldKind::Memo, "Memo", false},
    {"Level", FieldKind::SmallInt, "SmallInt", true},
    {"Dec", FieldKind::Graphic, "Graphic", false},
    {"Pr", FieldKind::SmallInt, "SmallInt", true},
}};

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

bool isIntegerFamily(const std::string& declaredType) {
    return containsAny(upper(declaredType), {"INT", "AUTOINC", "WORD"});
}

bool isBlobFamily(const std::string& declaredType) {
    return containsAny(upper(declaredType), {"TEXT", "CLOB", "MEMO", "BLOB", "GRAPHIC"});
}

std::string sqlText(const unsigned char* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Finalizes a statement when it goes out of scope.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Resets a statement when a use ends, so no read lock outlives the command.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement)
        : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

bool sameFile(const struct stat& a, const std::string& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path with every symbolic link followed, also a dangling last one, so that a file that does
// not exist yet is named where the system would create it.
std::string resolvedPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path resolved = fs::absolute(path, error);
    for (int hop = 0; hop < 40 && fs::is_symlink(resolved, error); ++hop) {
        const fs::path target = fs::read_symlink(resolved, error);
        if (error)
            break;
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    const fs::path canonical = fs::weakly_canonical(resolved, error);
    return (error ? resolved.lexically_normal() : canonical).string();
}

} // namespace

struct TTable::Record {
    std::int64_t id = 0;
    bool stored = false;
    std::array<Value, kFieldCount> values{};
    bool decLoaded = false;
    std::array<bool, kFieldCount> written{};
};

struct TTable::Condition {
    const char* column;
    std::int64_t value;
};

struct TTable::Statements {
    Statement first, last, after, before, byId, dec, count;
    std::unique_ptr<Condition> condition; // bound into the moves
};

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TTable& table, std::string fieldName, FieldKind kind, int index)
    : m_table(table)
    , m_fieldName(std::move(fieldName))
    , m_kind(kind)
    , m_index(index) {}

bool TField::IsNull() const {
    return m_table.value(m_index).null;
}

int TField::AsInteger() const {
    const auto& value = m_table.value(m_index);
    if (value.null)
        return 0;
    if (m_kind == FieldKind::Memo || m_kind == FieldKind::Graphic) {
        int result = 0;
        std::from_chars(value.bytes.data(), value.bytes.data() + value.bytes.size(), result);
        return result;
    }
    return static_cast<int>(std::clamp<std::int64_t>(value.integer, INT32_MIN, INT32_MAX));
}

void TField::setAsInteger(int value) {
    if (m_kind == FieldKind::Memo || m_kind == FieldKind::Graphic) {
        setAsString(std::to_string(value));
        return;
    }
    m_table.writeValue(m_index, {false, value, {}});
}

std::string TField::AsString() const {
    const auto& value = m_table.value(m_index);
    if (value.null)
        return {};
    if (m_kind == FieldKind::Memo)
        return storedTextToUtf8(value.bytes);
    if (m_kind == FieldKind::Graphic)
        return value.bytes;
    return std::to_string(value.integer);
}

std::string_view TField::AsBytes() const {
    const auto& value = m_table.value(m_index);
    return value.null ? std::string_view() : std::string_view(value.bytes);
}

void TField::setAsString(std::string_view text) {
    if (m_kind == FieldKind::Memo || m_kind == FieldKind::Graphic) {
        m_table.writeValue(m_index, {text.empty(), 0, std::string(text)});
        return;
    }
    if (text.empty()) {
        m_table.writeValue(m_index, {true, 0, {}});
        return;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw Error("'" + std::string(text) + "' is not a valid integer value");
    m_table.writeValue(m_index, {false, value, {}});
}

void TField::LoadFromFile(const std::string& fileName) {
    m_table.checkEditing();
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error(fillIn(texts::cannotOpenFile, {fileName, systemText(errno)}));
    std::string bytes;
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0)
        problem = systemText(errno);
    else if (!S_ISREG(info.st_mode))
        problem = texts::notRegularFile;
    else if (m_table.ownsFile(info) || m_table.ownsFile(fileName))
        problem = texts::isTaskTable;
    else if (info.st_size > sqlite3_limit(m_table.m_db, SQLITE_LIMIT_LENGTH, -1))
        problem = systemText(EFBIG); // the engine could never store it
    else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                problem = systemText(errno);
                break;
            }
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (!problem.empty())
        throw Error(fillIn(texts::cannotOpenFile, {fileName, problem}));
    m_table.writeValue(m_index, {bytes.empty(), 0, std::move(bytes)});
}

// Written as careful editors do (see writeNamedFile): a failed write never leaves a damaged
// file where the old one could be kept, and links, owner and read-only marks are respected.
void TField::SaveToFile(const std::string& fileName) const {
    const auto cannotCreate = [&](const std::string& reason) {
        return Error(fillIn(texts::cannotCreateFile, {fileName, reason}));
    };
    // By name first, so that nothing is created through a link to a file the engine has yet to
    // make; then by the identity of what was opened.
    if (m_table.ownsFile(fileName))
        throw cannotCreate(texts::isTaskTable);
    const auto notTheTaskTable = [&](const struct stat& target) -> std::optional<std::string> {
        if (m_table.ownsFile(target))
            return texts::isTaskTable;
        return std::nullopt;
    };
    writeNamedFile(
        fileName, AsString(), notTheTaskTable,
        {cannotCreate, [](const std::string&) { return Error(texts::streamWriteError); }});
}

void TField::LoadFromStream(TMemoryStream& stream) {
    m_table.checkEditing();
    std::string bytes = stream.bytes();
    m_table.writeValue(m_index, {bytes.empty(), 0, std::move(bytes)});
}

void TField::SaveToStream(TMemoryStream& stream) const {
    stream.Write(AsString());
}

// ---------------------------------------------------------------------------------------------
// TTable: errors and state checks

TTable::TTable(std::string name)
    : m_name(std::move(name)) {
    for (int i = 0; i < kFieldCount; ++i)
        m_fields.push_back(
            std::make_unique<TField>(*this, kFieldSpecs[i].name, kFieldSpecs[i].kind, i));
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
    else
        text = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    if ((rc & 0xff) == SQLITE_CANTOPEN && m_db && sqlite3_system_errno(m_db) != 0)
        text += "\n" + systemText(sqlite3_system_errno(m_db));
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
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        raise(texts::notEditing);
}

void TTable::checkCanModify() const {
    if (!m_canModify)
        raise(texts::readOnlyDataset);
}

bool TTable::IsEmpty() const {
    return Active() && m_state == TDataSetState::dsBrowse && !m_current;
}

TField& TTable::FieldByName(std::string_view fieldName) {
    for (auto& field : m_fields)
        if (upper(field->FieldName()) == upper(fieldName))
            return *field;
    raise(fillIn(texts::fieldNotFound, {fieldName}));
}

void TTable::setBusyTimeout(std::chrono::milliseconds timeout) {
    m_busyTimeout = timeout;
    if (m_db)
        sqlite3_busy_timeout(m_db, static_cast<int>(timeout.count()));
}

// ---------------------------------------------------------------------------------------------
// The table's own files

std::vector<std::string> TTable::ownFileNames() const {
    return {m_resolvedPath, m_resolvedPath + "-journal", m_resolvedPath + "-wal",
            m_resolvedPath + "-shm"};
}

bool TTable::ownsFile(const struct stat& info) const {
    if (!Active())
        return false;
    if (info.st_dev == m_fileDevice && info.st_ino == m_fileInode)
        return true;
    const auto names = ownFileNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return sameFile(info, name); });
}

bool TTable::ownsFile(const std::string& path) const {
    if (!Active())
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && ownsFile(info))
        return true;
    const auto names = ownFileNames();
    return std::find(names.begin(), names.end(), resolvedPath(path)) != names.end();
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
        checkTableKind();
        checkFields();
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

namespace {

// A file in WAL mode keeps its shared memory beside it; in a folder that cannot be written the
// engine can read it only as an unchanging file, which it is when no log is left over.
bool isWalFileWithoutLog(const std::string& path) {
    std::string header(20, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = ::read(fd, header.data(), header.size()) == ssize_t(header.size());
    ::close(fd);
    struct stat log {};
    return read && header[18] == 2 && header[19] == 2 && ::stat((path + "-wal").c_str(), &log) != 0;
}

std::string uriOf(const std::string& path) {
    std::string uri = "file:";
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

int progressCheck(void* deadline) {
    return std::chrono::steady_clock::now() >
           *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

} // namespace

void TTable::openDatabase() {
    namespace fs = std::filesystem;
    m_filePath = fs::absolute(fs::path(m_tableName)).lexically_normal().string();
    m_resolvedPath = resolvedPath(m_filePath);
    struct stat info {};
    if (::stat(m_resolvedPath.c_str(), &info) == 0) {
        m_fileDevice = info.st_dev;
        m_fileInode = info.st_ino;
    }
    // Linked names are resolved first, so the folder that must take the journal is the real one.
    const std::string folder = fs::path(m_resolvedPath).parent_path().string();
    const bool folderWritable = ::access(folder.c_str(), W_OK) == 0;
    const bool immutable = !folderWritable && isWalFileWithoutLog(m_resolvedPath);
    const int rc =
        immutable ? sqlite3_open_v2((uriOf(m_resolvedPath) + "?immutable=1").c_str(), &m_db,
                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                  : sqlite3_open_v2(m_resolvedPath.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        raiseEngine(rc);
    configureConnection();
    m_canModify = sqlite3_db_readonly(m_db, "main") == 0 && folderWritable;
}

// Files come from elsewhere, so the connection trusts nothing that the schema could smuggle in.
void TTable::configureConnection() {
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(m_db, static_cast<int>(m_busyTimeout.count()));
    sqlite3_progress_handler(m_db, 1000, progressCheck, &m_deadline);
    exec("PRAGMA synchronous=FULL");
}

// A view, a virtual table or a table without row IDs cannot give each task its own key.
void TTable::checkTableKind() {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db,
                                "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND "
                                "name = 'Kvex' COLLATE NOCASE",
                                -1, &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK)
        raiseEngine(rc);
    rc = step(raw);
    if (rc == SQLITE_DONE)
        throw Error(std::string(texts::noSuchTable) + "\n" + m_filePath);
    if (rc != SQLITE_ROW)
        raiseEngine(rc);
    const std::string type = sqlText(sqlite3_column_text(raw, 0));
    if (type != "table")
        raise(fillIn(texts::notATable, {type, m_filePath}));
    if (sqlite3_column_int(raw, 1) != 0)
        raise(fillIn(texts::notRowKey, {m_filePath}));
}

// Binds the five fields by name, checks that each stored column is of the field's family, and
// that ID is the row key, so that each task has one key of its own.
void TTable::checkFields() {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT name, type, pk FROM pragma_table_info('Kvex')", -1,
                                &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK)
        raiseEngine(rc);
    std::array<std::optional<std::string>, kFieldCount> declared;
    int keyColumns = 0;
    bool idIsKey = false;
    while ((rc = step(raw)) == SQLITE_ROW) {
        const std::string name = sqlText(sqlite3_column_text(raw, 0));
        const bool key = sqlite3_column_int(raw, 2) != 0;
        keyColumns += key;
        for (int i = 0; i < kFieldCount; ++i)
            if (upper(name) == upper(kFieldSpecs[i].name))
                declared[i] = sqlText(sqlite3_column_text(raw, 1));
        if (key && upper(name) == "ID")
            idIsKey = true;
    }
    if (rc != SQLITE_DONE)
        raiseEngine(rc);
    for (int i = 0; i < kFieldCount; ++i) {
        const FieldSpec& field = kFieldSpecs[i];
        if (!declared[i])
            raise(fillIn(texts::fieldNotFound, {field.name}));
        const bool fits =
            field.integerFamily ? isIntegerFamily(*declared[i]) : isBlobFamily(*declared[i]);
        const std::string actual = declared[i]->empty() ? texts::noDeclaredType : *declared[i];
        if (!fits)
            raise(fillIn(texts::typeMismatch, {field.name, field.expected, actual}));
    }
    // Only a column declared exactly INTEGER and the table's sole key is the row ID itself.
    if (!idIsKey || keyColumns != 1 || upper(*declared[kID]) != "INTEGER")
        raise(fillIn(texts::notRowKey, {m_filePath}));
}

std::unique_ptr<TTable::Condition> TTable::recordedCondition() const {
    return m_filtered ? parseCondition(m_filterText) : nullptr;
}

// Prepares the statements of every move with the condition bound in; the statements own it.
std::unique_ptr<TTable::Statements>
TTable::prepareStatements(std::unique_ptr<Condition> condition) const {
    auto statements = std::make_unique<Statements>();
    const std::string columns = "SELECT ID, Kvex, Level, Pr FROM Kvex ";
    const std::string filter =
        condition ? std::string(" AND ") + condition->column + " = ?2" : std::string();
    const auto prepare = [&](const std::string& sql) {
        sqlite3_stmt* raw = nullptr;
        const int rc =
            sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK)
            raiseEngine(rc);
        return Statement(raw);
    };
    statements->first = prepare(columns + "WHERE 1" + filter + " ORDER BY ID LIMIT 1");
    statements->last = prepare(columns + "WHERE 1" + filter + " ORDER BY ID DESC LIMIT 1");
    statements->after = prepare(columns + "WHERE ID > ?1" + filter + " ORDER BY ID LIMIT 1");
    statements->before = prepare(columns + "WHERE ID < ?1" + filter + " ORDER BY ID DESC LIMIT 1");
    statements->byId = prepare(columns + "WHERE ID = ?1");
    // typeof() reads only the record header, so the picture itself is left to the blob read.
    statements->dec = prepare("SELECT rowid, typeof(Dec), CASE WHEN typeof(Dec) IN "
                              "('integer', 'real') THEN Dec END FROM Kvex WHERE ID = ?1");
    statements->count = prepare("SELECT COUNT(*) FROM Kvex");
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
    record->values[kID] = {false, record->id, {}};
    const auto read = [&](int column, int field) {
        Value& value = record->values[field];
        value.null = sqlite3_column_type(statement, column) == SQLITE_NULL;
        if (value.null)
            return;
        if (kFieldSpecs[field].integerFamily) {
            value.integer = sqlite3_column_int64(statement, column);
        } else {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            value.bytes.assign(bytes ? bytes : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
    };
    read(1, kKvex);
    read(2, kLevel);
    read(3, kPr);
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
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return m_pending.get();
    if (m_state == TDataSetState::dsBrowse)
        return m_current.get();
    return nullptr;
}

const TTable::Value& TTable::value(int index) const {
    static const Value empty;
    Record* record = buffer();
    if (!record)
        return empty;
    if (index == kDec && !record->decLoaded) {
        if (record->stored && !record->written[kDec]) {
            std::string bytes = readPicture(record->id);
            record->values[kDec] = {bytes.empty(), 0, std::move(bytes)};
        }
        record->decLoaded = true;
    }
    return record->values[index];
}

// Reads the picture straight from the engine's pages into its buffer, in one read transaction.
std::string TTable::readPicture(std::int64_t id) const {
    std::string bytes;
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    if (ownTransaction)
        exec("BEGIN");
    int rc = SQLITE_OK;
    {
        sqlite3_stmt* statement = m_statements->dec.get();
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
    int rc = sqlite3_blob_open(m_db, "main", "Kvex", "Dec", rowid, 0, &blob);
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

void TTable::writeValue(int index, Value value) {
    checkEditing();
    if (index == kID)
        raise(fillIn(texts::fieldReadOnly, {kFieldSpecs[kID].name}));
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
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (!Active() || !m_current) {
        Insert();
        return;
    }
    checkCanModify();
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
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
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
// of it remains and the engine's error is raised.
void TTable::writeInTransaction(const std::function<int()>& work,
                                const std::function<void()>& beforeCommit) {
    int rc = exec("BEGIN IMMEDIATE");
    std::string message;
    try {
        if (rc == SQLITE_OK)
            rc = work();
        if (rc == SQLITE_OK && beforeCommit)
            beforeCommit();
        if (rc == SQLITE_OK)
            rc = exec("COMMIT");
        if (rc == SQLITE_OK)
            return;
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

namespace {

std::string insertSql(const std::vector<int>& fields) {
    if (fields.empty())
        return "INSERT INTO Kvex DEFAULT VALUES";
    std::string names, places;
    for (int field : fields) {
        names += std::string(names.empty() ? "" : ", ") + kFieldSpecs[field].name;
        places += places.empty() ? "?" : ", ?";
    }
    return "INSERT INTO Kvex (" + names + ") VALUES (" + places + ")";
}

std::string updateSql(const std::vector<int>& fields) {
    std::string assignments;
    for (int field : fields)
        assignments +=
            std::string(assignments.empty() ? "" : ", ") + kFieldSpecs[field].name + " = ?";
    return "UPDATE Kvex SET " + assignments + " WHERE ID = ?";
}

} // namespace

void TTable::bindValue(sqlite3_stmt* statement, int place, int field, const Value& value) const {
    if (value.null)
        sqlite3_bind_null(statement, place);
    else if (kFieldSpecs[field].integerFamily)
        sqlite3_bind_int64(statement, place, value.integer);
    else if (field == kKvex)
        sqlite3_bind_text64(statement, place, value.bytes.data(), value.bytes.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
    else
        sqlite3_bind_blob64(statement, place, value.bytes.data(), value.bytes.size(),
                            SQLITE_STATIC);
}

// Stores the pending record, writing only the fields that were written, so the other bytes of a
// task stay exactly as stored, and reads it back in the same transaction. On failure the pending
// record stays as it was; an unchanged record that another program deleted is such a failure.
void TTable::storePending() {
    const Record& record = *m_pending;
    const bool inserting = m_state == TDataSetState::dsInsert;
    std::vector<int> fields;
    for (int i = kKvex; i < kFieldCount; ++i)
        if (record.written[i])
            fields.push_back(i);

    std::unique_ptr<Record> stored;
    if (inserting || !fields.empty()) {
        std::int64_t id = record.id;
        const std::string sql = inserting ? insertSql(fields) : updateSql(fields);
        writeInTransaction(
            [&] {
                sqlite3_stmt* raw = nullptr;
                int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr);
                const Statement statement(raw);
                if (rc != SQLITE_OK)
                    return rc;
                int place = 1;
                for (int field : fields)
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
            [&] { stored = fetchById(id); });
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
    });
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

namespace {

std::string trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

} // namespace

// Only "Level=n" and "Pr=n" are understood; the column comes from a fixed list and the value is
// bound as a parameter, so no condition text ever reaches the SQL.
std::unique_ptr<TTable::Condition> TTable::parseCondition(const std::string& text) const {
    if (trimmed(text).empty())
        return nullptr;
    const auto refuse = [&]() -> std::unique_ptr<Condition> {
        raise(fillIn(texts::unsupportedFilter, {text}));
    };
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        return refuse();
    const std::string name = upper(trimmed(std::string_view(text).substr(0, equals)));
    const std::string digits = trimmed(std::string_view(text).substr(equals + 1));
    const char* column = name == "LEVEL" ? "Level" : name == "PR" ? "Pr" : nullptr;
    std::int64_t value = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    if (!column || digits.empty() || digits.size() > 7)
        return refuse();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return refuse();
    return std::make_unique<Condition>(Condition{column, value});
}

// The new statements and the first record they show are ready before anything of the table
// changes, so a refused condition or a failed read leaves the filter as it was.
void TTable::applyFilter(std::string text, bool filtered) {
    auto condition = filtered ? parseCondition(text) : nullptr;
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
