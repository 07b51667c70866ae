#include "DBImage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

TDBImage::TDBImage(kordemon::TTable& table, kordemon::TField& field, QWidget* parent)
    : QWidget(parent)
    , m_table(table)
    , m_field(field) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    m_table.addLink(this);
}

TDBImage::~TDBImage() {
    m_table.removeLink(this);
}

void TDBImage::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
}

void TDBImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void TDBImage::contextMenuEvent(QContextMenuEvent* event) {
    if (m_popupMenu != nullptr)
        m_popupMenu->popup(event->globalPos());
}

void TDBImage::recordChanged() {
    update();
}

void TDBImage::fieldChanged(const kordemon::TField& field) {
    if (&field == &m_field)
        update();
}
