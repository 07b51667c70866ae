/*
 * Runs the main window in a temporary folder and reads back what it stored there. The FormTest
 * constructor makes that folder the current one; a test that needs tasks calls writeTable() before
 * startForm(). The stored... functions then open the file through a connection of their own, so
 * they see what was really written and not what the window holds. The recording classes note calls
 * in order and do nothing else.
 */
#include "tests/app/FormFixture.h"

#include "tests/app/QtApplication.h"
#include "tests/support/TaskFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <sqlite3.h>

using kordemon::testing::RawDb;

void RecordingBoxes::showError(const QString& text) {
    errors.append(text);
    // Adds one entry per error, so the indexes match those of errors. An error may come while
    // there is no window yet, hence the null check.
    windowShownAtError.push_back(Form1 != nullptr && Form1->isVisible());
}

int RecordingProcessHost::changeDirectory(const std::string& folder) {
    calls.push_back("chdir " + folder);
    return 0;
}

std::optional<std::string> RecordingProcessHost::findProgram(const std::string& name) {
    return "/found/" + name;
}

void RecordingProcessHost::startDetached(const std::string& path) {
    calls.push_back("start " + path);
}

// Keeps only the pointer to the name, so the name must outlive the object; a string literal does.
ScopedVariable::ScopedVariable(const char* name, const QString& value)
    : m_name(name) {
    // qgetenv() gives an empty result both for an unset variable and for an empty one. The
    // separate test lets the destructor unset the first and restore the second.
    if (qEnvironmentVariableIsSet(name))
        m_before = qgetenv(name);
    qputenv(name, QFile::encodeName(value));
}

ScopedVariable::~ScopedVariable() {
    if (m_before)
        qputenv(m_name, *m_before);
    else
        qunsetenv(m_name);
}

FormTest::FormTest()
    : m_previousFolder(QDir::currentPath()) {
    QDir::setCurrent(m_folder.path());
}

FormTest::~FormTest() {
    // The window goes while its folder is still the current one. The folder itself is removed
    // later, with the members, when the process has already moved out of it.
    m_form.reset();
    QDir::setCurrent(m_previousFolder);
}

QString FormTest::tablePath() const {
    return m_folder.filePath(QStringLiteral("Kvex.db"));
}

void FormTest::writeTable(const std::vector<Task>& tasks) {
    std::vector<kordemon::testing::TaskRow> rows;
    for (const Task& task : tasks)
        rows.push_back({task.text, task.level, task.code, {}});
    kordemon::testing::createTaskFile(tablePath().toStdString(), rows);
}

void FormTest::startForm() {
    m_form = std::make_unique<TForm1>(m_boxes, m_clock, TForm1Seams{&m_processHost});
    m_form->OpenPictureDialog1.setRunner([](QFileDialog&) {
        ADD_FAILURE() << "the picture dialog was not expected";
        return false;
    });
}

// Gives nullopt both when there is no such task and when the column is NULL, so a test cannot tell
// the two apart.
std::optional<int> FormTest::storedInteger(int id, const char* column) const {
    RawDb database(tablePath().toStdString());
    sqlite3_stmt* statement = nullptr;
    // A column name cannot be bound as a parameter, so it is pasted in; only the ID is bound.
    const std::string sql = std::string("SELECT ") + column + " FROM Kvex WHERE ID = ?";
    sqlite3_prepare_v2(database.handle(), sql.c_str(), -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, id);
    std::optional<int> value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
        value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

std::string FormTest::storedText(int id) const {
    RawDb database(tablePath().toStdString());
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database.handle(), "SELECT Kvex FROM Kvex WHERE ID = ?", -1, &statement,
                       nullptr);
    sqlite3_bind_int(statement, 1, id);
    std::string text;
    // The text belongs to the statement and is copied before sqlite3_finalize() frees it. A
    // missing task and a NULL text both come back as an empty string.
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
}

std::string FormTest::storedPicture(int id) const {
    RawDb database(tablePath().toStdString());
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database.handle(), "SELECT Dec FROM Kvex WHERE ID = ?", -1, &statement,
                       nullptr);
    sqlite3_bind_int(statement, 1, id);
    std::string bytes;
    // The length comes from SQLite because picture bytes may include zeros. For an empty blob the
    // pointer is null, so it reads the same as NULL or a missing task.
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_blob(statement, 0) != nullptr)
        bytes.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    sqlite3_finalize(statement);
    return bytes;
}
