/*
 * Shows the graphic field's picture and lets clipboard keys replace it. The field's bytes are
 * decoded into m_picture when the view is built and whenever the table reports a new record or a
 * change of this field. A paste or cut first brings the table into editing, then changes just
 * m_picture and notes the kind in m_pending. handOver() later writes the field, on loss of focus
 * or when updateRecord() is called; loading from the field before that drops the pending picture.
 */
#include "app/DBImage.h"

#include "app/ErrorReport.h"
#include "app/PictureClipboard.h"
#include "pictures/PictureValue.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

using kordemon::TDataSetState;

namespace {

enum class ViewKey { Other, Copy, Paste, Cut, ShowField, Load };

ViewKey viewKeyOf(const QKeyEvent& event) {
    // The keypad flag is masked out so that the keypad's Ins and Del work too. The modifiers must
    // then match exactly: Ctrl+Shift+C is Other and goes on to QWidget.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers == Qt::ControlModifier;
    const bool shift = modifiers == Qt::ShiftModifier;
    switch (event.key()) {
    case Qt::Key_C:
        return control ? ViewKey::Copy : ViewKey::Other;
    case Qt::Key_V:
        return control ? ViewKey::Paste : ViewKey::Other;
    case Qt::Key_X:
        return control ? ViewKey::Cut : ViewKey::Other;
    case Qt::Key_Insert:
        return control ? ViewKey::Copy : shift ? ViewKey::Paste : ViewKey::Other;
    case Qt::Key_Delete:
        return shift ? ViewKey::Cut : ViewKey::Other;
    case Qt::Key_Escape:
        return ViewKey::ShowField;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ViewKey::Load;
    default:
        return ViewKey::Other;
    }
}

} // namespace

TDBImage::TDBImage(kordemon::TTable& table, kordemon::TField& field, kordemon::MessageBoxes& boxes,
                   QWidget* parent)
    : QWidget(parent)
    , m_table(table)
    , m_field(field)
    , m_boxes(boxes) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    m_table.addLink(this);
    loadPicture();
}

TDBImage::~TDBImage() {
    m_table.removeLink(this);
}

void TDBImage::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.drawImage(QPoint(0, 0), m_picture);
}

void TDBImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void TDBImage::contextMenuEvent(QContextMenuEvent* event) {
    if (m_popupMenu != nullptr)
        m_popupMenu->popup(event->globalPos());
}

void TDBImage::keyPressEvent(QKeyEvent* event) {
    switch (viewKeyOf(*event)) {
    case ViewKey::Copy:
        copyToClipboard();
        break;
    case ViewKey::Paste:
        pasteFromClipboard();
        break;
    case ViewKey::Cut:
        cutToClipboard();
        break;
    case ViewKey::ShowField:
        // Esc brings back the field's picture and forgets a pending paste or cut; the table's
        // editing state is left as it is.
        loadPicture();
        break;
    case ViewKey::Load:
        // m_loaded is still false after a load that ended in an error, so Enter tries that load
        // again; a picture already loaded is not decoded twice.
        if (!m_loaded)
            loadPicture();
        break;
    case ViewKey::Other:
        QWidget::keyPressEvent(event);
        break;
    }
}

// A menu or another window taking the input does not count as leaving the view: the picture
// commands must still see the field's previous value.
void TDBImage::focusOutEvent(QFocusEvent* event) {
    const bool leftTheView =
        event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
    if (leftTheView && m_pending != Pending::None && m_table.Editing())
        kordemon::guarded(m_boxes, [this] { handOver(); });
    QWidget::focusOutEvent(event);
}

void TDBImage::recordChanged() {
    loadPicture();
}

void TDBImage::fieldChanged(const kordemon::TField& field) {
    // Fields are compared by address, so a change of another field does not discard a pending
    // picture.
    if (&field == &m_field)
        loadPicture();
}

void TDBImage::updateRecord() {
    if (m_pending != Pending::None)
        handOver();
}

// As with typing into the text view, a paste or cut in browse state starts the edit itself.
bool TDBImage::startEditing() {
    if (m_table.State() == TDataSetState::dsBrowse)
        kordemon::guarded(m_boxes, [this] { m_table.Edit(); });
    // guarded() reports a failed Edit() but returns nothing, so the table's state is what tells
    // whether editing began. A table already being edited passes straight through.
    return m_table.Editing();
}

// A value the view cannot show is reported here, so the command that wrote it still completes.
void TDBImage::loadPicture() {
    // The old picture and flags go before the decoding starts: if that throws, the view is empty,
    // not showing another record's picture, and m_loaded stays false.
    m_pending = Pending::None;
    m_loaded = false;
    m_picture = QImage();
    update();
    kordemon::guarded(m_boxes, [this] {
        m_picture = kordemon::toQImage(kordemon::decodePicture(m_field.AsBytes()));
        m_loaded = true;
    });
}

void TDBImage::copyToClipboard() const {
    kordemon::QtPictureClipboard().setImage(kordemon::fromQImage(m_picture));
}

// A clipboard owner that does not answer is reported, as the menu command reports it.
void TDBImage::pasteFromClipboard() {
    kordemon::guarded(m_boxes, [this] {
        const auto image = kordemon::QtPictureClipboard().image();
        // The clipboard is checked first, so a paste without a picture does not put the record
        // into editing.
        if (!image || !startEditing())
            return;
        m_picture = kordemon::toQImage(kordemon::flattenedOntoWhite(*image));
        // Set after the conversion, so an image that can't be converted leaves the shown picture
        // and the pending state as they were.
        m_pending = Pending::Pasted;
        update();
    });
}

void TDBImage::cutToClipboard() {
    if (!startEditing())
        return;
    // Copying reads m_picture, so it must come before the clearing. It also comes after
    // startEditing(), so a refused edit leaves the clipboard alone.
    copyToClipboard();
    m_picture = QImage();
    m_pending = Pending::Cut;
    update();
}

void TDBImage::handOver() {
    // Built while m_pending still tells a paste from a cut: a paste becomes a bitmap file behind a
    // graphic header, a cut an empty string. If building it throws, the picture stays pending.
    const std::string value =
        m_pending == Pending::Pasted
            ? kordemon::withGraphicHeader(kordemon::bitmapFileOf(kordemon::fromQImage(m_picture)))
            : std::string();
    m_pending = Pending::None;
    m_field.setAsString(value);
}
