#pragma once

#include "Table.h"

#include <QWidget>

class QMenu;

// The picture view bound to the graphic field. A double click and a right click reach it only
// while its panel is enabled; the picture itself is drawn from the top-left corner, the rest of
// the view in the window colour.
class TDBImage : public QWidget, private kordemon::DataLink {
    Q_OBJECT
public:
    TDBImage(kordemon::TTable& table, kordemon::TField& field, QWidget* parent);
    ~TDBImage() override;

    void setPopupMenu(QMenu* menu) { m_popupMenu = menu; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void recordChanged() override;
    void fieldChanged(const kordemon::TField& field) override;

    kordemon::TTable& m_table;
    kordemon::TField& m_field;
    QMenu* m_popupMenu = nullptr;
};
