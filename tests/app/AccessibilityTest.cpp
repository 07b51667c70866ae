/*
 * Checks what assistive technology is told about the main window through Qt's accessibility
 * interfaces. The first test compares the role and name of chosen widgets with a fixed table and
 * then follows the status line through a timer tick. The second one walks over the enabled
 * controls in two states of the window, browsing and editing, and gathers them in one set, whose
 * final size shows that the expected number was really checked.
 */
#include "app/DBImage.h"
#include "app/DBMemo.h"
#include "app/DBNavigator.h"
#include "app/Unit1.h"
#include "tests/app/FormFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSet>
#include <QToolButton>

namespace {

// The screen reader's view of the window.
class AccessibilityTest : public FormTest {};

using Button = TDBNavigator::Button;

// Qt owns the interface, so callers must not delete it. The result is null when Qt has none for
// the widget.
QAccessibleInterface* accessibleOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// One expected row; what is only the label printed when a check fails.
struct AccessibleCase {
    const char* what;
    QWidget* widget;
    QAccessible::Role role;
    const char* name;
};

TEST_F(AccessibilityTest, ScreenReaderHearsTheWindowItsNavigatorViewsAndStatusLine) {
    writeTable({{"a", 1, 1}, {"b", 2, 2}});
    startForm();
    TDBNavigator& navigator = *named<TDBNavigator>(*m_form, "DBNavigator1");
    const AccessibleCase cases[] = {
        {"window", m_form.get(), QAccessible::Window, "ОРБЕН"},
        {"first", navigator.button(Button::First), QAccessible::Button, "Первая задача"},
        {"prior", navigator.button(Button::Prior), QAccessible::Button, "Предыдущая задача"},
        {"next", navigator.button(Button::Next), QAccessible::Button, "Следующая задача"},
        {"last", navigator.button(Button::Last), QAccessible::Button, "Последняя задача"},
        {"refresh", navigator.button(Button::Refresh), QAccessible::Button, "Обновить"},
        {"picture", named<TDBImage>(*m_form, "DBImage2"), QAccessible::Graphic, "Изображение"},
        {"text", named<TDBMemo>(*m_form, "DBMemo1"), QAccessible::EditableText, "Текст"},
        {"add", named<QToolButton>(*m_form, "ToolButton3"), QAccessible::Button, "Добавить"},
    };
    // The null check is an ASSERT because the next lines use the pointer; the other checks are
    // EXPECT, so one run reports every wrong role and name.
    for (const AccessibleCase& c : cases) {
        QAccessibleInterface* accessible = accessibleOf(c.widget);
        ASSERT_NE(accessible, nullptr) << c.what;
        EXPECT_EQ(accessible->role(), c.role) << c.what;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name)) << c.what;
    }

    QAccessibleInterface* status = accessibleOf(named<QLabel>(*m_form, "StatusBar1"));
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    // The tick is called directly, so the test does not wait for a real timer. The accessible name
    // must then follow the label's new text.
    m_form->Timer1Timer();
    EXPECT_EQ(status->text(QAccessible::Name), named<QLabel>(*m_form, "StatusBar1")->text());
    EXPECT_TRUE(status->text(QAccessible::Name).startsWith(QStringLiteral("Количество задач: ")));
}

// A control is what the user can act on or read: buttons, the views, the status line.
bool isControl(const QWidget* widget) {
    // The focus policy catches widgets of other classes that the user can still reach by keyboard
    // or mouse.
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QLabel*>(widget) != nullptr || widget->focusPolicy() != Qt::NoFocus;
}

// Checks the controls enabled now and adds them to the ones seen.
void expectNamedControlsWithRoles(const TForm1& form, QSet<const QWidget*>& seen) {
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // Disabled controls are skipped in this pass, which is why the caller runs the check again
        // in another state of the window.
        if (!isControl(widget) || !widget->isEnabled() || widget->isWindow())
            continue;
        // The set holds pointers, so a control enabled in both passes counts once.
        seen.insert(widget);
        QAccessibleInterface* accessible = accessibleOf(widget);
        // A failed ASSERT leaves only this function; the calling test goes on to its next step.
        ASSERT_NE(accessible, nullptr) << widget->objectName().toStdString();
        const std::string what = widget->metaObject()->className() + std::string(" ") +
                                 widget->objectName().toStdString();
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << what;
        EXPECT_NE(accessible->role(), QAccessible::Client) << what << " reads as a filler";
        EXPECT_NE(accessible->role(), QAccessible::StaticText) << what;
    }
}

TEST_F(AccessibilityTest, EveryControlHasANameAndTheRoleOfWhatItIs) {
    writeTable({{"a", 1, 1}, {"b", 1, 1}, {"c", 1, 1}});
    startForm();
    // With three tasks, one step forward reaches the middle one, so there is a task to move to on
    // either side and the navigator buttons for both directions can be checked.
    named<TDBNavigator>(*m_form, "DBNavigator1")->button(Button::Next)->click();
    QSet<const QWidget*> seen;
    expectNamedControlsWithRoles(*m_form, seen);
    named<QToolButton>(*m_form, "ToolButton5")->click(); // edit mode: the panel and its views
    expectNamedControlsWithRoles(*m_form, seen);
    // The sum, 15, keeps the loops from passing on too few widgets: a control that is missing, or
    // disabled in both states, makes the set smaller. A control added to the window changes this
    // number.
    EXPECT_EQ(seen.size(), 7 + 5 + 3) << "toolbar, navigator, text, picture, status line";
}

} // namespace
