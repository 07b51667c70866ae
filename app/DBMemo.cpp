#include "app/DBMemo.h"

#include "app/ErrorReport.h"
#include "app/UiTexts.h"
#include "store/TextCodec.h"

#include <QKeyEvent>

using kordemon::TDataSetState;

namespace {

const QString storedLineBreak = QStringLiteral("\r\n");
const QString viewLineBreak = QStringLiteral("\n");

// The field keeps UTF-8 text with CR LF line breaks; the view has its own line breaks.
QString viewText(const std::string& stored) {
    return QString::fromStdString(stored).replace(storedLineBreak, viewLineBreak);
}

std::string storedText(QString text) {
    return text.replace(viewLineBreak, storedLineBreak).toStdString();
}

bool changesText(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
        return true;
    case Qt::Key_Insert:
        return modifiers.testFlag(Qt::ShiftModifier);
    case Qt::Key_J:
    case Qt::Key_V:
    case Qt::Key_X:
        if (modifiers.testFlag(Qt::ControlModifier))
            return true;
        break;
    default:
        break;
    }
    const QString text = event.text();
    return !modifiers.testFlag(Qt::ControlModifier) && !text.isEmpty() &&
           text.front() >= QLatin1Char(' ') && text.front() != QChar(0x7f);
}

} // namespace

TDBMemo::TDBMemo(kordemon::TTable& table, kordemon::TField& field, kordemon::MessageBoxes& boxes,
                 QWidget* parent)
    : QPlainTextEdit(parent)
    , m_table(table)
    , m_field(field)
    , m_boxes(boxes) {
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table.addLink(this);
    recordChanged();
}

TDBMemo::~TDBMemo() {
    m_table.removeLink(this);
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        showField();
        return;
    }
    if (changesText(*event) && m_cut)
        return;
    if (changesText(*event) && m_table.State() == TDataSetState::dsBrowse)
        kordemon::guarded(m_boxes, [this] { m_table.Edit(); });
    if (changesText(*event) && !m_table.Editing())
        return;
    QPlainTextEdit::keyPressEvent(event);
}

// A menu or another window taking the input does not count as leaving the view: Esc must still
// bring back the field's value afterwards.
void TDBMemo::focusOutEvent(QFocusEvent* event) {
    const bool leftTheView =
        event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
    if (leftTheView && m_table.Editing() && document()->isModified())
        kordemon::guarded(m_boxes, [this] { handOver(); });
    QPlainTextEdit::focusOutEvent(event);
}

void TDBMemo::recordChanged() {
    showField();
}

void TDBMemo::fieldChanged(const kordemon::TField& field) {
    if (&field == &m_field)
        showField();
}

// Read-only, the caret still moves by keys, as the view is read-only only for the moment.
void TDBMemo::stateChanged() {
    setReadOnly(!m_table.Editing() || m_cut);
    if (isReadOnly())
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TDBMemo::updateRecord() {
    if (document()->isModified())
        handOver();
}

// Rewriting an unchanged text would throw away the cursor and the undo steps.
void TDBMemo::showField() {
    const std::string_view stored = m_field.AsBytes();
    m_cut = stored.size() > kordemon::shownTextBytesLimit;
    const QString text =
        m_cut ? viewText(kordemon::storedTextToUtf8(kordemon::shownPartOfText(stored))) +
                    kordemon::ui::textShownInPart.arg(stored.size())
              : viewText(m_field.AsString());
    if (text != toPlainText())
        setPlainText(text);
    document()->setModified(false);
    stateChanged();
}

void TDBMemo::handOver() {
    m_field.setAsString(storedText(toPlainText()));
    document()->setModified(false);
}
