#include "FormFixture.h"
#include "TaskFile.h"
#include "Unit1.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kordemon::testing::RawDb;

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
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, text);
    }

    std::vector<std::string> trash(const std::string& columns) {
        RawDb db(tablePath().toStdString());
        if (db.scalar("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'KvexTrash'") == "0")
            return {};
        return db.column("SELECT " + columns + " FROM KvexTrash ORDER BY Entry");
    }

    QPlainTextEdit* memo = nullptr;
};

TEST_F(DraftTest, ExitDuringAnEditLeavesADraftWithTheTypedText) {
    m_form->ToolButton5->click();
    type(QStringLiteral(" and more"));
    m_form->ToolButton9->click();
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(trash("Kind || ' ' || ID || ' ' || Kvex || ' ' || Level || Pr"),
              std::vector<std::string>{"draft 1 stored text and more 23"});
    EXPECT_EQ(storedText(1), "stored text") << "the edit itself is still dropped";
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(DraftTest, ClosingFromTheCaptionBarDuringAnInsertLeavesADraftWithoutId) {
    m_form->ToolButton3->click();
    type(QStringLiteral("new task"));
    m_form->close();
    EXPECT_EQ(trash("Kind || ' ' || ifnull(ID, '-') || ' ' || Kvex || ' ' || Level || Pr"),
              std::vector<std::string>{"draft - new task 01"});
    EXPECT_EQ(storedInteger(2, "ID"), std::nullopt);
}

TEST_F(DraftTest, NoDraftWithoutAChange) {
    m_form->ToolButton5->click();
    m_form->ToolButton9->click();
    m_form->close();
    startForm();
    m_form->ToolButton3->click();
    m_form->close();
    EXPECT_TRUE(trash("Entry").empty());
}

TEST_F(DraftTest, ALockedFileDoesNotKeepTheWindowOpen) {
    m_form->ToolButton5->click();
    type(QStringLiteral("!"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        RawDb db(tablePath().toStdString());
        db.exec("BEGIN EXCLUSIVE");
        (void)!::write(ready[1], "x", 1);
        ::sleep(30);
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto started = std::chrono::steady_clock::now();
    m_form->ToolButton9->click();
    const auto waited = std::chrono::steady_clock::now() - started;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the exit waited for the lock without bound";
    EXPECT_TRUE(trash("Entry").empty());
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

} // namespace
