/*
 * Drives the record navigator, the text view and the picture view through the real form: clicks
 * and key events go to widgets found by object name, and the checks read widget state, dataset
 * state and the stored text. A test that needs certain rows writes them before startForm, because
 * the form opens its table while it starts. MemoTest does both in SetUp, so its tests begin on a
 * known first record. Errors and messages of the form are collected in m_boxes, where a test can
 * compare them or require that there are none.
 */
#include "app/DBImage.h"
#include "app/DBNavigator.h"
#include "app/Unit1.h"
#include "tests/app/FormFixture.h"

#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The navigator, the text view and the picture view of the window.
class ViewsTest : public FormTest {};

using Button = TDBNavigator::Button;
using kordemon::TDataSetState;

// Enabled flags of first, prior, next, last, refresh.
using Enabled = std::array<bool, 5>;

Enabled navigatorState(const TForm1& form) {
    Enabled enabled{};
    // The enumerator's value is the array index, so the five buttons must have the values 0 to 4
    // in the order of Enabled. isEnabled() is also false for a button whose parent is disabled,
    // which is how edit mode reads as five times false.
    for (Button which : {Button::First, Button::Prior, Button::Next, Button::Last, Button::Refresh})
        enabled[static_cast<std::size_t>(which)] =
            named<TDBNavigator>(form, "DBNavigator1")->button(which)->isEnabled();
    return enabled;
}

QToolButton* navigatorButton(const TForm1& form, Button which) {
    return named<TDBNavigator>(form, "DBNavigator1")->button(which);
}

TEST_F(ViewsTest, NavigatorEnablesWhatCanMove) {
    writeTable({{"a", 1, 1}, {"b", 1, 1}, {"c", 1, 1}});
    startForm();
    // On the first of three records only the backward pair is off, on the middle one nothing is,
    // and on the last one the forward pair is. Refresh stays on throughout, as it does not depend
    // on the position.
    EXPECT_EQ(navigatorState(*m_form), (Enabled{false, false, true, true, true}));
    navigatorButton(*m_form, Button::Next)->click();
    EXPECT_EQ(m_form->Table1ID.AsInteger(), 2);
    EXPECT_EQ(navigatorState(*m_form), (Enabled{true, true, true, true, true}));
    navigatorButton(*m_form, Button::Last)->click();
    EXPECT_EQ(m_form->Table1ID.AsInteger(), 3);
    EXPECT_EQ(navigatorState(*m_form), (Enabled{true, true, false, false, true}));
    navigatorButton(*m_form, Button::Prior)->click();
    EXPECT_EQ(m_form->Table1ID.AsInteger(), 2);
    navigatorButton(*m_form, Button::First)->click();
    EXPECT_EQ(m_form->Table1ID.AsInteger(), 1);
    EXPECT_EQ(navigatorState(*m_form), (Enabled{false, false, true, true, true}));

    // Edit mode takes the whole navigator away, so the record cannot change under a pending edit;
    // abandoning the edit brings back the flags of the first record.
    named<QToolButton>(*m_form, "ToolButton5")->click();
    EXPECT_EQ(navigatorState(*m_form), (Enabled{false, false, false, false, false}));
    named<QToolButton>(*m_form, "ToolButton6")->click();
    EXPECT_EQ(navigatorState(*m_form), (Enabled{false, false, true, true, true}));
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
}

TEST_F(ViewsTest, NavigatorOnEmptyAndClosedTable) {
    writeTable({});
    startForm();
    // An open table without records can still be refreshed but offers no movement. ToolButton9
    // closes the table, and then refresh goes off as well.
    EXPECT_EQ(navigatorState(*m_form), (Enabled{false, false, false, false, true}));
    named<QToolButton>(*m_form, "ToolButton9")->click();
    EXPECT_EQ(navigatorState(*m_form), (Enabled{false, false, false, false, false}));
}

TEST_F(ViewsTest, PriorAndNextRepeatWhileHeld) {
    startForm();
    // Held down for one second, such a button repeats about seven times: first after 400 ms, then
    // every 100 ms. The other three buttons do not repeat.
    for (Button which : {Button::Prior, Button::Next}) {
        const QToolButton* button = navigatorButton(*m_form, which);
        EXPECT_TRUE(button->autoRepeat());
        EXPECT_EQ(button->autoRepeatDelay(), 400);
        EXPECT_EQ(button->autoRepeatInterval(), 100);
    }
    for (Button which : {Button::First, Button::Last, Button::Refresh})
        EXPECT_FALSE(navigatorButton(*m_form, which)->autoRepeat());
}

class MemoTest : public FormTest {
protected:
    void SetUp() override {
        // The first text has two lines on purpose: the table keeps the break as CR LF while the
        // view shows a single newline, so the tests below expect a different form on each side.
        writeTable({{"first line\r\nsecond line", 1, 1}, {"other", 2, 2}});
        startForm();
        memo = m_form->findChild<QPlainTextEdit*>(QStringLiteral("DBMemo1"));
        ASSERT_NE(memo, nullptr);
    }

    // Edit mode with the table back in browse state, as after a classification command.
    void editModeInBrowseState() {
        // The click enables the panel and starts an edit; N31Click then leaves the table in browse
        // state with the panel still enabled. A failed ASSERT returns from this helper only, so
        // the calling test goes on with the failure recorded.
        named<QToolButton>(*m_form, "ToolButton5")->click();
        m_form->N31Click();
        ASSERT_EQ(m_form->Table1.State(), TDataSetState::dsBrowse);
        ASSERT_TRUE(memo->isEnabled());
    }

    QPlainTextEdit* memo = nullptr;
};

TEST_F(MemoTest, ShowsTheCurrentRecordsLines) {
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first line\nsecond line"));
    EXPECT_TRUE(memo->isReadOnly());
    navigatorButton(*m_form, Button::Next)->click();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("other"));
    named<QToolButton>(*m_form, "ToolButton9")->click();
    EXPECT_EQ(memo->toPlainText(), QString());
}

TEST_F(MemoTest, TypingInBrowseStateStartsTheEditAndSaveStoresTheText) {
    editModeInBrowseState();
    // The cursor starts at the beginning of the text, so it is moved to the end before typing. The
    // first character alone has to put the table into edit state.
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, QStringLiteral("!"));
    EXPECT_EQ(m_form->Table1.State(), TDataSetState::dsEdit);
    QTest::keyClick(memo, Qt::Key_Return);
    // The Cyrillic letter is sent as a hand-made key press: 0x0416 is its Unicode code point, and
    // the event's text is what the view inserts.
    QKeyEvent cyrillic(QEvent::KeyPress, 0x0416, Qt::NoModifier, QStringLiteral("Ж"));
    QCoreApplication::sendEvent(memo, &cyrillic);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first line\nsecond line!\nЖ"));
    named<QToolButton>(*m_form, "ToolButton4")->click();
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    EXPECT_EQ(storedText(1), "first line\r\nsecond line!\r\nЖ");
}

// Started twice on one collection, each window edits the first task; the second save must not
// overwrite the first one unseen, and its typed text stays in the window to be copied out.
TEST_F(MemoTest, TheSecondOfTwoWindowsSavingOneTaskIsRefusedAndKeepsItsText) {
    // The second window shares the table, the clock and the process host with the first, but has
    // its own boxes, so the refusal can be told from an error of the first window.
    RecordingBoxes otherBoxes;
    TForm1 other(otherBoxes, m_clock, TForm1Seams{&m_processHost});
    auto* otherMemo = other.findChild<QPlainTextEdit*>(QStringLiteral("DBMemo1"));
    ASSERT_NE(otherMemo, nullptr);
    const auto typeAndSave = [](TForm1& form, QPlainTextEdit* view, const QString& text) {
        named<QToolButton>(form, "ToolButton5")->click();
        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(view, text);
        named<QToolButton>(form, "ToolButton4")->click();
    };

    // The second window must begin its edit before the first one saves, so that it holds the old
    // record. When typeAndSave clicks ToolButton5 there again, the button is already disabled and
    // click() does nothing.
    named<QToolButton>(other, "ToolButton5")->click();
    typeAndSave(*m_form, memo, QStringLiteral(" (first window)"));
    ASSERT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    typeAndSave(other, otherMemo, QStringLiteral(" (second window)"));

    ASSERT_EQ(otherBoxes.errors.size(), 1);
    EXPECT_TRUE(otherBoxes.errors.front().startsWith(
        QStringLiteral("The record was changed by another program")))
        << otherBoxes.errors.front().toStdString();
    // The refused window stays in edit state with its own text in view, while the table keeps what
    // the first window saved.
    EXPECT_EQ(other.Table1.State(), TDataSetState::dsEdit);
    EXPECT_EQ(otherMemo->toPlainText(), QStringLiteral("first line\nsecond line (second window)"));
    EXPECT_EQ(storedText(1), "first line\r\nsecond line (first window)");
}

TEST_F(MemoTest, ChangingKeysStartTheEditOthersDoNot) {
    editModeInBrowseState();
    // Ctrl+End and one step left put the cursor between "n" and "e" of the last "line". Moving and
    // copying leave the browse state alone; Backspace then removes the "n", which gives "lie" and
    // starts the edit.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Left);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_form->Table1.State(), TDataSetState::dsBrowse);
    QTest::keyClick(memo, Qt::Key_Backspace);
    EXPECT_EQ(m_form->Table1.State(), TDataSetState::dsEdit);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first line\nsecond lie"));
}

TEST_F(MemoTest, EscapeRestoresTheFieldsValue) {
    named<QToolButton>(*m_form, "ToolButton5")->click();
    QTest::keyClicks(memo, QStringLiteral("xyz"));
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first line\nsecond line"));
    // Saving after Escape shows that the abandoned characters are gone from the edit as well, not
    // just from the view.
    named<QToolButton>(*m_form, "ToolButton4")->click();
    EXPECT_EQ(storedText(1), "first line\r\nsecond line");
}

TEST_F(MemoTest, LosingTheFocusHandsTheTextOver) {
    named<QToolButton>(*m_form, "ToolButton5")->click();
    QTest::keyClicks(memo, QStringLiteral("x"));
    // Built without a reason, the event carries Qt::OtherFocusReason, which counts as leaving the
    // view. The typed text must then be in the field although nothing has been saved, and
    // abandoning the edit must still drop it.
    QFocusEvent focusOut(QEvent::FocusOut);
    QCoreApplication::sendEvent(memo, &focusOut);
    EXPECT_EQ(m_form->Table1Kvex.AsString(), "xfirst line\r\nsecond line");
    named<QToolButton>(*m_form, "ToolButton6")->click();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(storedText(1), "first line\r\nsecond line");
}

TEST_F(MemoTest, EscapeAfterAMenuStillRestoresTheFieldsValue) {
    // The popup takes the focus from the view only if the view really has it, so the window has to
    // be shown and active first.
    m_form->show();
    m_form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    named<QToolButton>(*m_form, "ToolButton5")->click();
    memo->setFocus();
    ASSERT_TRUE(memo->hasFocus());
    QTest::keyClicks(memo, QStringLiteral("xyz"));
    named<QMenu>(*m_form, "PopupMenu1")->popup(m_form->mapToGlobal(QPoint(10, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(named<QMenu>(*m_form, "PopupMenu1")));
    QTest::keyClick(named<QMenu>(*m_form, "PopupMenu1"), Qt::Key_Escape);
    ASSERT_FALSE(named<QMenu>(*m_form, "PopupMenu1")->isVisible());
    QTest::keyClicks(memo, QStringLiteral("q"));
    QTest::keyClick(memo, Qt::Key_Escape);
    // Had the opening menu handed the text over, the field would already hold "xyz" in front of
    // its value, and Escape would bring that back instead of the original text.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(m_form->Table1Kvex.AsString(), "first line\r\nsecond line");
}

struct FocusCase {
    const char* name;
    Qt::FocusReason reason;
    // Whether a focus loss for this reason must write the view's text into the field.
    bool handsOver;
};

TEST_F(MemoTest, OnlyLeavingTheViewHandsTheTextOver) {
    const FocusCase cases[] = {
        {"tab", Qt::TabFocusReason, true},
        {"mouse", Qt::MouseFocusReason, true},
        {"menu", Qt::PopupFocusReason, false},
        {"other window", Qt::ActiveWindowFocusReason, false},
    };
    for (const FocusCase& c : cases) {
        named<QToolButton>(*m_form, "ToolButton5")->click();
        QTest::keyClicks(memo, QStringLiteral("x"));
        QFocusEvent focusOut(QEvent::FocusOut, c.reason);
        QCoreApplication::sendEvent(memo, &focusOut);
        EXPECT_EQ(m_form->Table1Kvex.AsString() != "first line\r\nsecond line", c.handsOver)
            << c.name;
        // Abandoning the edit restores the field and returns to browse mode, so each case starts
        // from the same text.
        named<QToolButton>(*m_form, "ToolButton6")->click();
    }
}

TEST_F(MemoTest, KeyOnAClosedTableIsSwallowed) {
    m_form->Table1.Close();
    named<QToolButton>(*m_form, "ToolButton5")->click();
    // The click on a closed table reports an error of its own. It is cleared here so that the last
    // check sees only what the key press causes.
    m_boxes.errors.clear();
    QTest::keyClicks(memo, QStringLiteral("a"));
    EXPECT_EQ(memo->toPlainText(), QString());
    EXPECT_TRUE(m_boxes.errors.isEmpty());
}

TEST_F(ViewsTest, MemoShowsWindows1251TextAsCyrillic) {
    // These bytes are the expected words in Windows-1251 and cannot be read as UTF-8: 0xC7 would
    // open a two-byte sequence, which 0xE0 cannot continue.
    writeTable({{"\xC7\xE0\xE4\xE0\xF7\xE0\r\n\xF3\xE3\xEE\xEB", 1, 1}});
    startForm();
    const auto* memo = m_form->findChild<QPlainTextEdit*>(QStringLiteral("DBMemo1"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Задача\nугол"));
}

// A wording far longer than any task shows from its beginning with a note, takes no typing, and
// stays in the table byte for byte through an edit of the task.
TEST_F(ViewsTest, MemoShowsAVeryLongTextInPartAndNeverChangesIt) {
    std::string longText;
    // The loop ends just past 30 MiB. Each piece carries its own number, so a lost, repeated or
    // moved part would show in the final comparison.
    for (int i = 0; longText.size() < (30u << 20); ++i)
        longText += "Очень длинная задача " + std::to_string(i) + " ";
    writeTable({{longText, 1, 1}});
    startForm();
    auto* memo = m_form->findChild<QPlainTextEdit*>(QStringLiteral("DBMemo1"));
    EXPECT_LT(memo->toPlainText().size(), 100'000);
    EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("Очень длинная задача 0 ")));
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("изменить его здесь нельзя.")));
    named<QToolButton>(*m_form, "ToolButton5")->click();
    ASSERT_EQ(m_form->Table1.State(), TDataSetState::dsEdit);
    // The table is in edit state here, yet the view must refuse typing: it holds only the
    // beginning and a note, and saving that would replace the full text.
    EXPECT_TRUE(memo->isReadOnly());
    QTest::keyClicks(memo, QStringLiteral("x"));
    QTest::keyClick(memo, Qt::Key_Backspace);
    named<QToolButton>(*m_form, "ToolButton4")->click();
    EXPECT_TRUE(m_boxes.errors.isEmpty()) << m_boxes.errors.join('\n').toStdString();
    EXPECT_EQ(storedText(1), longText);
}

TEST_F(ViewsTest, FunctionsButtonLooksPlainAgainWhenItsMenuClosesAwayFromIt) {
    startForm();
    m_form->show();
    m_form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    QToolButton* button = named<QToolButton>(*m_form, "ToolButton1");
    // The pointer is parked outside the window first, so that the button is not really hovered
    // while its menu is open.
    QCursor::setPos(m_form->mapToGlobal(QPoint(-50, -50)));
    // X11 tells the button nothing of a pointer that left it while the menu held the pointer:
    // the button still counts itself hovered when the menu closes.
    QTimer::singleShot(100, named<QMenu>(*m_form, "PopupMenu1"),
                       [button, menu = named<QMenu>(*m_form, "PopupMenu1")] {
                           button->setAttribute(Qt::WA_UnderMouse, true);
                           QTest::keyClick(menu, Qt::Key_Escape);
                       });
    // showMenu() returns only after the menu has closed, so the timer that presses Escape has to
    // be started before this call.
    button->showMenu();
    // qWaitFor keeps handling events for up to a second, so the hover mark may also be cleared
    // shortly after the menu has closed.
    EXPECT_TRUE(QTest::qWaitFor([button] { return !button->underMouse(); }, 1000));

    QCursor::setPos(button->mapToGlobal(button->rect().center()));
    QTimer::singleShot(
        100, named<QMenu>(*m_form, "PopupMenu1"),
        [menu = named<QMenu>(*m_form, "PopupMenu1")] { QTest::keyClick(menu, Qt::Key_Escape); });
    button->showMenu();
    // The short wait gives a late correction time to run; it must leave the mark alone, because
    // the pointer is now over the button.
    QTest::qWait(50);
    EXPECT_TRUE(button->underMouse()) << "a pointer still on the button keeps it raised";
}

TEST_F(ViewsTest, PictureViewDoubleClickInsertsFromFileOnlyInEditMode) {
    writeTable({{"a", 1, 1}});
    startForm();
    int dialogs = 0;
    // Stands in for a user who cancels: it counts how often a dialog is opened and chooses no
    // file, so the field must stay null and the form answers with its message.
    m_form->OpenPictureDialog1.setRunner([&dialogs](QFileDialog&) {
        ++dialogs;
        return false;
    });
    QSignalSpy doubleClicks(named<TDBImage>(*m_form, "DBImage2"), &TDBImage::doubleClicked);
    QTest::mouseDClick(named<TDBImage>(*m_form, "DBImage2"), Qt::LeftButton);
    EXPECT_EQ(doubleClicks.count(), 0) << "the disabled panel keeps input away";
    named<QToolButton>(*m_form, "ToolButton5")->click();
    QTest::mouseDClick(named<TDBImage>(*m_form, "DBImage2"), Qt::LeftButton);
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(m_boxes.messages, QStringList{QStringLiteral("попробуйте еще раз")});
    EXPECT_TRUE(m_boxes.errors.isEmpty());
    EXPECT_TRUE(m_form->Table1Dec.IsNull());
}

} // namespace
