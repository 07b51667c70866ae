#include "FormFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <sqlite3.h>

namespace {

// One application object for all tests; it ends before Qt's own globals do, and listing the
// tests needs none.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "app_window_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

[[maybe_unused]] const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const char* const schema = R"(
CREATE TABLE Kvex (
  ID    INTEGER PRIMARY KEY AUTOINCREMENT,
  Kvex  TEXT,
  Level SMALLINT,
  Pr    SMALLINT,
  Dec   BLOB
);
CREATE INDEX KvexLevel ON Kvex(Level);
CREATE INDEX KvexPr ON Kvex(Pr);
)";

struct Database {
    explicit Database(const QString& path) {
        if (sqlite3_open(path.toStdString().c_str(), &db) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Database() { sqlite3_close(db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* db = nullptr;
};

template <typename T> void bindOptional(sqlite3_stmt* statement, int index, const T& value) {
    if (!value)
        sqlite3_bind_null(statement, index);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        sqlite3_bind_text(statement, index, value->c_str(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_int(statement, index, *value);
}

} // namespace

void RecordingBoxes::showError(const QString& text) {
    errors.append(text);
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

FormTest::FormTest()
    : m_previousFolder(QDir::currentPath()) {
    QDir::setCurrent(m_folder.path());
}

FormTest::~FormTest() {
    m_form.reset();
    QDir::setCurrent(m_previousFolder);
}

QString FormTest::tablePath() const {
    return m_folder.filePath(QStringLiteral("Kvex.db"));
}

void FormTest::writeTable(const std::vector<Task>& tasks) {
    Database database(tablePath());
    ASSERT_EQ(sqlite3_exec(database.db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    for (const Task& task : tasks) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database.db, "INSERT INTO Kvex (Kvex, Level, Pr) VALUES (?, ?, ?)", -1,
                           &statement, nullptr);
        bindOptional(statement, 1, task.text);
        bindOptional(statement, 2, task.level);
        bindOptional(statement, 3, task.code);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }
}

void FormTest::startForm() {
    m_form = std::make_unique<TForm1>(m_boxes, m_clock, TForm1Seams{&m_processHost});
    m_form->OpenPictureDialog1.setRunner([](QFileDialog&) {
        ADD_FAILURE() << "the picture dialog was not expected";
        return false;
    });
}

std::optional<int> FormTest::storedInteger(int id, const char* column) const {
    Database database(tablePath());
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT ") + column + " FROM Kvex WHERE ID = ?";
    sqlite3_prepare_v2(database.db, sql.c_str(), -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, id);
    std::optional<int> value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
        value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

std::string FormTest::storedText(int id) const {
    Database database(tablePath());
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database.db, "SELECT Kvex FROM Kvex WHERE ID = ?", -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, id);
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
}

std::string FormTest::storedPicture(int id) const {
    Database database(tablePath());
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database.db, "SELECT Dec FROM Kvex WHERE ID = ?", -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, id);
    std::string bytes;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_blob(statement, 0) != nullptr)
        bytes.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    sqlite3_finalize(statement);
    return bytes;
}
