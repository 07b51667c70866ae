/*
 * Puts five buttons in a row and ties them to the table's movements and refresh. A click goes
 * through act(), which runs the table's method under guarded(), so an error ends in a message box.
 * The table's notifications come back through recordChanged() and stateChanged(), and both
 * recompute which buttons are enabled. The Button value doubles as the index into the button array
 * and the names, so the enum's order matters throughout.
 */
#include "app/DBNavigator.h"

#include "app/ErrorReport.h"
#include "app/Images.h"
#include "app/UiTexts.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

using Button = TDBNavigator::Button;

// Fills the row from left to right, and updateButtons() walks it too; a button left out here would
// stay null in m_buttons.
constexpr std::array buttons{Button::First, Button::Prior, Button::Next, Button::Last,
                             Button::Refresh};

constexpr int repeatDelayMs = 400;
constexpr int repeatIntervalMs = 100;

kordemon::NavigatorGlyph glyphOf(Button which) {
    // The cast converts by number, so both enums must keep the same order.
    return static_cast<kordemon::NavigatorGlyph>(which);
}

const QString& accessibleNameOf(Button which) {
    // Indexed by Button's value, so the names must stand in the enum's order.
    static const std::array names{&kordemon::ui::firstTask, &kordemon::ui::priorTask,
                                  &kordemon::ui::nextTask, &kordemon::ui::lastTask,
                                  &kordemon::ui::refreshTasks};
    return *names[static_cast<std::size_t>(which)];
}

bool repeats(Button which) {
    return which == Button::Prior || which == Button::Next;
}

} // namespace

TDBNavigator::TDBNavigator(kordemon::TTable& table, kordemon::MessageBoxes& boxes, QWidget* parent)
    : QWidget(parent)
    , m_table(table)
    , m_boxes(boxes) {
    // The buttons share the width equally, whatever their pictures ask for.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (Button which : buttons) {
        auto* button = new QToolButton(this);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        row->addWidget(button, 1);
        button->setIcon(kordemon::navigatorIcon(glyphOf(which)));
        button->setAccessibleName(accessibleNameOf(which));
        // A click leaves the keyboard focus where it is, so it does not set off focusOutEvent() in
        // the picture or text view.
        button->setFocusPolicy(Qt::NoFocus);
        // While Prior or Next is held down, Qt emits clicked again and again: after 400 ms, then
        // at intervals of 100 ms. The other buttons act once per click.
        button->setAutoRepeat(repeats(which));
        button->setAutoRepeatDelay(repeatDelayMs);
        button->setAutoRepeatInterval(repeatIntervalMs);
        connect(button, &QToolButton::clicked, this, [this, which] { act(which); });
        m_buttons[static_cast<std::size_t>(which)] = button;
    }
    // Linked after the buttons exist, since a notification leads to updateButtons(), which
    // dereferences each of them.
    m_table.addLink(this);
    updateButtons();
}

TDBNavigator::~TDBNavigator() {
    m_table.removeLink(this);
}

void TDBNavigator::recordChanged() {
    updateButtons();
}

void TDBNavigator::stateChanged() {
    updateButtons();
}

// A disabled navigator disables its buttons through Qt's parent rule.
void TDBNavigator::updateButtons() {
    for (Button which : buttons)
        button(which)->setEnabled(m_table.Active() && canAct(which));
}

bool TDBNavigator::canAct(Button which) const {
    switch (which) {
    case Button::First:
    case Button::Prior:
        return !m_table.BOF();
    case Button::Next:
    case Button::Last:
        return !m_table.Eof();
    case Button::Refresh:
        // Refresh depends on whether the table can be modified, not on the position in it.
        return m_table.CanModify();
    }
    return false;
}

void TDBNavigator::act(Button which) {
    kordemon::guarded(m_boxes, [this, which] {
        switch (which) {
        case Button::First:
            m_table.First();
            break;
        case Button::Prior:
            m_table.Prior();
            break;
        case Button::Next:
            m_table.Next();
            break;
        case Button::Last:
            m_table.Last();
            break;
        case Button::Refresh:
            m_table.Refresh();
            break;
        }
    });
}
