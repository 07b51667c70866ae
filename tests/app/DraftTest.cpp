/*
 * Tests what happens to unsaved typing when the window closes or the session ends: it should
 * appear as a draft row in KvexTrash while the task in Kvex keeps its stored text. DraftTest opens
 * the window on one task and looks into the file through a separate connection. DraftNotKeptTest
 * locks the file and repeats its tests for each way of closing, and SessionEndTest covers save
 * requests, termination signals and the loss of the display. Typing must come before the close,
 * since an edit without a change is expected to leave no draft.
 */
#include "app/SessionEnd.h"
#include "app/Unit1.h"
#include "tests/app/FormFixture.h"
#include "tests/support/NamedRows.h"
#include "tests/support/TaskFile.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSessionManager>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kordemon::testing::RawDb;
using namespace std::chrono_literals;

class DraftTest : public FormTest {
protected:
    void SetUp() override {
        writeTable({{"stored text", 2, 3}});
        startForm();
        memo = m_form->findChild<QPlainTextEdit*>(QStringLiteral("DBMemo1"));
        ASSERT_NE(memo, nullptr);
    }

    // Types into the text view without leaving it, so the text is still only in the view.
    void type(const QString& text) {
        // The cursor goes to the end first, so typed text is appended: "stored text" and " and
        // more" give "stored text and more".
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, text);
    }

    // The argument is pasted into the SQL as one expression, so several columns are joined with ||
    // into one string per row. Rows come in the order of Entry.
    std::vector<std::string> trash(const std::string& columns) {
        RawDb db(tablePath().toStdString());
        // The table may not exist until something is put in it, and selecting from a missing table
        // would be an error; no table counts as an empty trash.
        if (db.scalar("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'KvexTrash'") == "0")
            return {};
        return db.column("SELECT " + columns + " FROM KvexTrash ORDER BY Entry");
    }

    // Belongs to the form made in SetUp(). After another startForm() the old view is gone, so look
    // it up again before calling type().
    QPlainTextEdit* memo = nullptr;
};

TEST_F(DraftTest, ExitDuringAnEditLeavesADraftWithTheTypedText) {
    named<QToolButton>(*m_form, "ToolButton5")->click();
    type(QStringLiteral(" and more"));
    named<QToolButton>(*m_form, "ToolButton9")->click();
    EXPECT_FALSE(m_form->isVisible());
    // The closing "23" is level 2 followed by code 3, both taken from the row written in SetUp().
    EXPECT_EQ(trash("Kind || ' ' || ID || ' ' || Kvex || ' ' || Level || Pr"),
              std::vector<std::string>{"draft 1 stored text and more 23"});
    EXPECT_EQ(storedText(1), "stored text") << "the edit itself is still dropped";
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(DraftTest, ClosingFromTheCaptionBarDuringAnInsertLeavesADraftWithoutId) {
    named<QToolButton>(*m_form, "ToolButton3")->click();
    type(QStringLiteral("new task"));
    m_form->close();
    // In SQL, joining anything with NULL gives NULL, so the missing ID is replaced by "-" to keep
    // the rest of the row readable.
    EXPECT_EQ(trash("Kind || ' ' || ifnull(ID, '-') || ' ' || Kvex || ' ' || Level || Pr"),
              std::vector<std::string>{"draft - new task 01"});
    // The table held only task 1, so a saved insert would have shown up as task 2.
    EXPECT_EQ(storedInteger(2, "ID"), std::nullopt);
}

TEST_F(DraftTest, NoDraftWithoutAChange) {
    named<QToolButton>(*m_form, "ToolButton5")->click();
    named<QToolButton>(*m_form, "ToolButton9")->click();
    m_form->close();
    // A fresh window is needed because the first one is closed; the second half repeats the check
    // for an insert with nothing typed.
    startForm();
    named<QToolButton>(*m_form, "ToolButton3")->click();
    m_form->close();
    EXPECT_TRUE(trash("Entry").empty());
}

// The first close stops for the report; neither close waits for the lock without bound.
TEST_F(DraftTest, ALockedFileStopsTheFirstExitOnlyAndNeitherWaitsLong) {
    m_form->show();
    named<QToolButton>(*m_form, "ToolButton5")->click();
    type(QStringLiteral("!"));
    // The pipe tells the parent when the lock is held. Without it, the first exit could run before
    // the child has locked the file, and the draft would be written.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The child opens its own connection after the fork, since an SQLite connection must not
        // be carried across one. Its 30 seconds of sleep outlast two exits of under 10 seconds
        // each.
        RawDb db(tablePath().toStdString());
        db.exec("BEGIN EXCLUSIVE");
        (void)!::write(ready[1], "x", 1);
        ::sleep(30);
        // Ends the child at once, without exit handlers or the rest of the test, which it would
        // otherwise run as a second copy.
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto timedExit = [this] {
        const auto started = std::chrono::steady_clock::now();
        named<QToolButton>(*m_form, "ToolButton9")->click();
        return std::chrono::steady_clock::now() - started;
    };
    // The results are only collected here and checked after the child is killed, because trash()
    // needs to read the file and a failed check must not leave the child running.
    const auto firstWait = timedExit();
    const bool openAfterFirst = m_form->isVisible();
    const auto secondWait = timedExit();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(openAfterFirst);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_LT(firstWait, 10s) << "the exit waited for the lock without bound";
    EXPECT_LT(secondWait, 10s) << "the exit waited for the lock without bound";
    EXPECT_TRUE(trash("Entry").empty());
    // Both attempts to keep the draft failed, but only the first one is reported.
    EXPECT_EQ(m_boxes.errors.size(), 1) << m_boxes.errors.join('\n').toStdString();
}

// Another program holds the file's write lock for as long as it lives.
class WriteLock {
public:
    explicit WriteLock(const QString& path)
        : m_db(path.toStdString()) {
        m_db.exec("BEGIN EXCLUSIVE");
    }

private:
    RawDb m_db;
};

// The function is a plain pointer, so the lambdas in the table below must not capture anything.
struct ClosingWay {
    const char* name;
    void (*close)(TForm1& form);
};

// GoogleTest finds this function by its name and parameter type and prints the way's name in its
// messages instead of raw bytes.
void PrintTo(const ClosingWay& way, std::ostream* out) {
    *out << way.name;
}

const ClosingWay closingWays[] = {
    {"Exit", [](TForm1& form) { named<QToolButton>(form, "ToolButton9")->click(); }},
    {"CloseButton", [](TForm1& form) { form.close(); }},
};

class DraftNotKeptTest : public DraftTest, public ::testing::WithParamInterface<ClosingWay> {
protected:
    void SetUp() override {
        DraftTest::SetUp();
        // The short timeout makes a close against the locked file give up quickly. It is set on
        // the form's own table, so the base SetUp() has to run first.
        m_form->Table1.setBusyTimeout(100ms);
        m_form->show();
        named<QToolButton>(*m_form, "ToolButton5")->click();
        type(QStringLiteral(" and more"));
    }

    void closeWindow() { GetParam().close(*m_form); }
};

TEST_P(DraftNotKeptTest, TheFirstCloseStopsWithTheReportAndTheEditStillPending) {
    {
        // The lock lives only in this block. It must be gone before the checks below read the file
        // and before the second close tries again.
        const WriteLock lock(tablePath());
        closeWindow();
    }
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_TRUE(m_form->Table1.Editing());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("stored text and more"));
    ASSERT_EQ(m_boxes.errors.size(), 1);
    EXPECT_TRUE(
        m_boxes.errors[0].startsWith(QStringLiteral("Черновик не сохранён: database is locked")))
        << m_boxes.errors[0].toStdString();
    // The report came while the window was still visible, not after it had been hidden.
    EXPECT_TRUE(m_boxes.windowShownAtError[0]);
    EXPECT_TRUE(trash("Entry").empty());

    closeWindow();
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(trash("Kind || ' ' || Kvex"), std::vector<std::string>{"draft stored text and more"})
        << "the next close tries the draft again";
    EXPECT_EQ(m_boxes.errors.size(), 1);
}

TEST_P(DraftNotKeptTest, TheNextCloseGoesThroughWhenTheDraftFailsAgain) {
    {
        const WriteLock lock(tablePath());
        closeWindow();
        // The second close meets the same lock, yet it must go through without another report;
        // otherwise the user could never leave while the file stays locked.
        closeWindow();
    }
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(m_boxes.errors.size(), 1) << m_boxes.errors.join('\n').toStdString();
    EXPECT_EQ(storedText(1), "stored text");
}

INSTANTIATE_TEST_SUITE_P(Closing, DraftNotKeptTest, ::testing::ValuesIn(closingWays),
                         kordemon::testing::RowName());

// The session's own endings, where nothing may be asked: the draft is kept once per ending and
// the window is left as it was.
class SessionEndTest : public DraftTest {
protected:
    void SetUp() override {
        DraftTest::SetUp();
        m_form->show();
        named<QToolButton>(*m_form, "ToolButton5")->click();
        type(QStringLiteral(" and more"));
    }

    void askToSaveTheSession() {
        // The signal is emitted by hand with the application's own session manager, so the
        // handlers run as they would for a real request, without a session having to end.
        auto* manager = qApp->findChild<QSessionManager*>();
        ASSERT_NE(manager, nullptr);
        emit qGuiApp->commitDataRequest(*manager);
    }
};

TEST_F(SessionEndTest, TheSaveRequestKeepsTheDraftOnceAndLeavesTheEditOpen) {
    askToSaveTheSession();
    EXPECT_EQ(trash("Kind || ' ' || Kvex"), std::vector<std::string>{"draft stored text and more"});
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_TRUE(m_form->Table1.Editing());
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();

    // The text has not changed since the first request, so this one must add nothing. The typing
    // after it makes a new draft, which the exit then writes as the second row.
    askToSaveTheSession();
    type(QStringLiteral(" still"));
    named<QToolButton>(*m_form, "ToolButton9")->click();
    EXPECT_EQ(trash("Kvex"),
              (std::vector<std::string>{"stored text and more", "stored text and more still"}))
        << "an unchanged draft is written once, a changed one again";
}

TEST_F(SessionEndTest, ATerminationSignalKeepsTheDraftAndEndsTheEventLoop) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        const kordemon::SessionEnd sessionEnd([this] { m_form->keepDraftAtEnd(); });
        // The zero timer fires once the event loop runs, so the signal arrives inside exec() and
        // not before it.
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        // The exit code follows the shell's convention for signals: SIGTERM, 15, gives 143 and
        // SIGHUP, 1, gives 129.
        EXPECT_EQ(QApplication::exec(), 128 + signal);
    }
    EXPECT_EQ(trash("Kind || ' ' || Kvex"), std::vector<std::string>{"draft stored text and more"})
        << "the second ending found the same draft kept";
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(SessionEndTest, QtsWordOfALostDisplayKeepsTheDraftBeforeQtEndsTheProgram) {
    const kordemon::SessionEnd sessionEnd([this] { m_form->keepDraftAtEnd(); });
    askToSaveTheSession();
    type(QStringLiteral(" still"));
    // No event loop runs between this call and the check, so the draft has to be in the file by
    // the time qWarning() returns.
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    EXPECT_EQ(trash("Kvex"),
              (std::vector<std::string>{"stored text and more", "stored text and more still"}));
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    qWarning("some other warning");
    // The count stays at 2: the Wayland message finds the draft unchanged, and the unrelated
    // warning adds nothing either.
    EXPECT_EQ(trash("Entry").size(), 2U);
}

} // namespace
